// Creating and opening the catalog database: the file with its two tables, four indexes and
// the default catalog on first start, then the connection and the two table cursors the
// main window works through. Everything here goes through the access layer.
#pragma once

#include <string>

namespace davuzi {
class TTinyDatabase;
class TTinyTable;
}  // namespace davuzi

namespace folivo {

// Creates a new database at `path`: header ("ZIP" level 1, "Twofish" recorded, no
// encryption, no CRC32), tables "PDF" and "Catalog", their indexes and the default catalog.
// The file is created exclusively: when something already exists at `path` nothing is
// touched and the result is false. On any later failure the connection and `catalogTable`
// are closed and the file this call created is removed; false.
bool CreateCatalogDatabase(davuzi::TTinyDatabase& database, davuzi::TTinyTable& catalogTable,
                           const std::string& path);

// Connects `database` to `path` (closing it first) and opens both cursors on it. False when
// the connection is not usable (an encrypted file: no password is given). Errors of
// connecting and opening go on to the caller.
bool OpenCatalogDatabase(davuzi::TTinyDatabase& database, davuzi::TTinyTable& pdfTable,
                         davuzi::TTinyTable& catalogTable, const std::string& path);

}  // namespace folivo
