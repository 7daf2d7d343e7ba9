// Creation and opening of the catalog database.
#include "app/data/Bootstrap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "app/data/Schema.h"
#include "app/ui/Strings.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

using davuzi::TTinyDatabase;

// Makes the empty file this run owns; false when a file (or anything else) is already there.
bool CreateFileExclusively(const std::string& path) {
  // With O_CREAT and O_EXCL the call fails when anything already exists at `path`, so when two
  // runs race for one path only one gets true; the descriptor is closed at once because only the
  // file's existence matters here.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Turns each access-layer call's boolean into an exception, so any failing step of the creation
// lands in the single catch of CreateCatalogDatabase.
void Require(bool succeeded) {
  if (!succeeded) throw std::runtime_error(strings::kFailToCreateDatabase);
}

// The indexes name the tables created above, so they come after both tables.
void CreateTablesAndIndexes(TTinyDatabase& database) {
  using namespace schema;
  Require(database.CreateTable(kPdfTable, {TTinyDatabase::FieldItem(kPdfId, davuzi::ftAutoInc, 0, 0),
                                           TTinyDatabase::FieldItem(kPdfFolderId, davuzi::ftInteger, 0, 0),
                                           TTinyDatabase::FieldItem(kPdfName, davuzi::ftString, kPdfNameSize, 0),
                                           TTinyDatabase::FieldItem(kPdfPath, davuzi::ftString, kPdfPathSize, 0),
                                           TTinyDatabase::FieldItem(kPdfDate, davuzi::ftDate, 0, 0),
                                           TTinyDatabase::FieldItem(kPdfNote, davuzi::ftMemo, 0, 0)}));
  // ParentID holds another catalog's ID; 0 puts a catalog directly under the root node that
  // TCatalogTreeModel::Build makes.
  Require(database.CreateTable(kCatalogTable,
                               {TTinyDatabase::FieldItem(kCatalogId, davuzi::ftAutoInc, 0, 0),
                                TTinyDatabase::FieldItem(kCatalogParentId, davuzi::ftInteger, 0, 0),
                                TTinyDatabase::FieldItem(kCatalogName, davuzi::ftString, kCatalogNameSize, 0)}));
  Require(database.CreateIndex(kPdfTable, kPdfByName, {}, {kPdfName}));
  Require(database.CreateIndex(kPdfTable, kPdfByFolderId, {}, {kPdfFolderId}));
  Require(database.CreateIndex(kCatalogTable, kCatalogById, {}, {kCatalogId}));
  Require(database.CreateIndex(kCatalogTable, kCatalogByParentId, {}, {kCatalogParentId}));
}

}  // namespace

bool CreateCatalogDatabase(TTinyDatabase& database, davuzi::TTinyTable& catalogTable, const std::string& path) {
  // This check comes before anything touches the database, so the removal in the catch below only
  // ever deletes a file this call made.
  if (!CreateFileExclusively(path)) return false;
  // What the user files must survive a power loss, not only a crash of the program.
  database.SetFlushOnWrite(true);
  try {
    // A false result throws through Require into the catch below.
    Require(database.CreateDatabase(path, true, 1, "ZIP", false, "Twofish", "", false));
    database.SetDatabaseName(path);
    CreateTablesAndIndexes(database);
    catalogTable.SetDatabaseName(path);
    catalogTable.SetTableName(schema::kCatalogTable);
    catalogTable.Open();
    // Values go in field order: ID, ParentID and Name. ParentID 0 makes the default catalog a
    // top-level catalog, and its caption is the string wrapped in square brackets.
    catalogTable.AppendRecord({int64_t{0}, int64_t{0}, std::string("[") + strings::kMyPdfCatalog + "]"});
    catalogTable.Close();
    return true;
  } catch (...) {
    // The file must be closed before it goes, or a half-made database could stay behind.
    try {
      // Closing can itself throw here; that error is swallowed so the file is still removed and
      // the caller gets false rather than an exception.
      catalogTable.Close();
      database.SetConnected(false);
    } catch (...) {
    }
    std::remove(path.c_str());
    return false;
  }
}

bool OpenCatalogDatabase(TTinyDatabase& database, davuzi::TTinyTable& pdfTable, davuzi::TTinyTable& catalogTable,
                         const std::string& path) {
  // Disconnecting first lets this run while the database is connected to another file, so the new
  // name takes effect on reconnect.
  database.SetConnected(false);
  database.SetFlushOnWrite(true);
  database.SetDatabaseName(path);
  database.SetConnected(true);
  // The check comes after connecting; on false neither cursor has been touched.
  if (database.DatabaseName().empty() || !database.CanAccess()) return false;
  pdfTable.SetDatabaseName(path);
  pdfTable.SetTableName(schema::kPdfTable);
  pdfTable.Open();
  catalogTable.SetDatabaseName(path);
  catalogTable.SetTableName(schema::kCatalogTable);
  catalogTable.Open();
  return true;
}

}  // namespace folivo
