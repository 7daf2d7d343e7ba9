// Importing a folder: every PDF file under it becomes a link of one catalog (or, mirrored, of
// sub-catalogs named after its sub-folders), in one write batch: a stop half-way keeps the
// whole links made so far, a crash at most loses the last group of them, never half a link.
// Files whose path is already linked anywhere are skipped and counted.
#pragma once

#include <QString>
#include <QStringList>

#include "app/data/MovedFiles.h"

namespace davuzi {
class TTinyDatabase;
class TTinyTable;
}  // namespace davuzi

namespace folivo {

struct TImportResult {
  int Added = 0;
  int Skipped = 0;        // already linked
  int TooLong = 0;        // path longer than the Path field
  int CatalogsAdded = 0;
  bool Cancelled = false;
};

// The PDF files under `folder` (sub-folders too, links to folders not followed), absolute
// paths, each folder's files before its sub-folders', by name.
QStringList PdfFilesUnder(const QString& folder);
// The title a PDF file names itself with, else its file name.
QString PdfTitle(const QString& path);

// Adds the PDF files under `folder` as links filed under catalog `catalogId`, dated today with
// the drop's description; `mirror`: a file of sub-folder "a/b" goes to sub-catalog "b" of
// sub-catalog "a" of it (an existing one of that name is used, a missing one made when its
// first file comes). Each link gets its fingerprint. `progress` runs before each file.
// Errors of the cursors go on; what was added before stays.
TImportResult ImportFolder(davuzi::TTinyDatabase& database, davuzi::TTinyTable& pdfTable,
                           davuzi::TTinyTable& catalogTable, davuzi::TTinyTable& fingerprintTable,
                           const QString& folder, int catalogId, bool mirror, const TProgressStep& progress);

}  // namespace folivo
