// Opens an arbitrary byte string as a database on the in-memory medium and, for every table,
// loads it through the table layer, reads every record of every order list (blob values
// too), searches each index for the first record's key and finally runs the integrity
// checker: damaged input must end in an engine error, never in a crash, a hang or an
// out-of-bounds access. A file the checker calls sound must load: every table and every
// order list, so the checker and the loader cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/IntegrityCheck.h"
#include "engine/storage/TinyTableIO.h"

using namespace davuzi;

namespace {

// The password the encrypted seed was written with.
constexpr const char* kPassword = "password";

// Reads the record and loads every blob value; a damaged value is an expected outcome.
void ReadWholeRecord(TTinyTableIO& table, TFieldBuffers& buffers, int listIdx, int position) {
  table.ReadRecord(buffers, listIdx, position);
  for (int f = 0; f < buffers.Count(); ++f) {
    TOptimBlobStream* blob = buffers.Items(f).BlobStream();
    if (blob == nullptr) continue;
    try {
      blob->SetPosition(0);
      std::vector<uint8_t> bytes(static_cast<size_t>(blob->Size()));
      blob->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    } catch (const std::runtime_error&) {
    }
  }
}

void ExerciseTable(TDavuZIFileIO& db, const std::string& name) {
  TTinyTableIO table(&db, name);
  table.Open();
  TFieldBuffers buffers = MakeRecordBuffers(table);
  for (int k = 0; k < table.OrderListCount(); ++k) {
    try {
      table.LoadOrderList(k, false);
      const int count = static_cast<int>(table.OrderList(k).size());
      for (int position = 0; position < count; ++position) ReadWholeRecord(table, buffers, k, position);
    } catch (const std::runtime_error&) {
    }
  }
  if (table.OrderListCount() == 0 || table.OrderList(0).empty()) return;
  ReadWholeRecord(table, buffers, 0, 0);
  for (int indexIdx = 0; indexIdx + 1 < table.OrderListCount(); ++indexIdx) {
    try {
      table.LoadOrderList(indexIdx + 1, false);
      const TOrderList& list = table.OrderList(indexIdx + 1);
      table.SearchKey(buffers, list, false, 0, indexIdx);
      table.SearchKeyEx(buffers, list, true, 1, true, indexIdx);
    } catch (const std::runtime_error&) {
    }
  }
}

// Aborts (a finding) when a table of a file without problems does not load.
void RequireEveryTableLoads(TDavuZIFileIO& db) {
  for (int i = 0; i < db.Directory().TableCount; ++i) {
    const std::string table = db.ReadTableHeader(i).TableName;
    try {
      TTinyTableIO tableIO(&db, table);
      tableIO.Open();
      for (int k = 0; k < tableIO.OrderListCount(); ++k) tableIO.LoadOrderList(k, false);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "check found no problem, but table '%s' does not load: %s\n", table.c_str(), error.what());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  const std::string name = RegisterMemoryStream(&stream);
  try {
    TDavuZIFileIO db(nullptr, mtMemory, false);
    db.Open(name, mtMemory, false);
    const bool decoded = db.CheckPassword(kPassword);
    // Each table on its own: one damaged table must not hide the others.
    for (int i = 0; i < db.Directory().TableCount; ++i) {
      try {
        ExerciseTable(db, db.ReadTableHeader(i).TableName);
      } catch (const std::runtime_error&) {
      }
    }
    TIntegrityOptions options;
    options.DecodeEncrypted = decoded;
    if (CheckIntegrity(db, options).Problems.empty()) RequireEveryTableLoads(db);
  } catch (const std::runtime_error&) {
  }
  UnregisterMemoryStream(&stream);
  return 0;
}
