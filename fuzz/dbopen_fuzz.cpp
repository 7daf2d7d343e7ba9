// Opens an arbitrary byte string as a database on the in-memory medium, reads every table
// header and, when the file opens, creates a table and an index in it: damaged input must
// end in an engine error, never in a crash, a hang or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldType.h"

using namespace davuzi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  const std::string name = RegisterMemoryStream(&stream);
  try {
    TDavuZIFileIO db(nullptr, mtMemory, false);
    db.Open(name, mtMemory, false);
    std::vector<std::string> names;
    db.GetTableNames(names);
    for (int i = 0; i < db.Directory().TableCount; ++i) db.ReadTableHeader(i);
    db.CheckPassword("password");
    if (db.Directory().TableCount > 0) db.CreateIndex(names[0], "FuzzIndex", {tiUnique}, {"ID", "Name"});
    db.CreateTable("FuzzTable", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, 20, 0)});
  } catch (const EDatabaseError&) {
  }
  UnregisterMemoryStream(&stream);
  return 0;
}
