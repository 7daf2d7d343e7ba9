// Importing the PDF files of a folder.
#include "app/data/FolderImport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QPdfDocument>
#include <QSet>
#include <algorithm>

#include "app/data/LinkRecord.h"
#include "app/data/Schema.h"
#include "app/ui/LinkDrop.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

// Every Path of the table, read once.
QSet<QString> LinkedPaths(davuzi::TTinyTable& pdfTable) {
  // A set gives a cheap duplicate check per file; paths are compared exactly as stored.
  QSet<QString> paths;
  pdfTable.SetFiltered(false);
  pdfTable.SetIndexName("");
  davuzi::TField* pathField = pdfTable.FieldByName(schema::kPdfPath);
  for (pdfTable.First(); !pdfTable.Eof(); pdfTable.Next()) paths.insert(QString::fromStdString(pathField->AsString()));
  return paths;
}

// Catalogs by (parent ID, name), read once and kept up to date as catalogs are added.
class TCatalogFinder {
 public:
  explicit TCatalogFinder(davuzi::TTinyTable& catalogTable) : table_(catalogTable) {
    table_.SetFiltered(false);
    table_.SetIndexName("");
    davuzi::TField* idField = table_.FieldByName(schema::kCatalogId);
    davuzi::TField* parentField = table_.FieldByName(schema::kCatalogParentId);
    davuzi::TField* nameField = table_.FieldByName(schema::kCatalogName);
    for (table_.First(); !table_.Eof(); table_.Next()) {
      const Key key{parentField->AsInteger(), QString::fromStdString(nameField->AsString())};
      // When the table holds the same (parent, name) twice, the first ID read is kept.
      if (!ids_.contains(key)) ids_.insert(key, idField->AsInteger());
    }
  }

  // The sub-catalog `name` of `parentId`, made when missing (`added` counts it).
  int Child(int parentId, const QString& name, int& added) {
    const Key key{parentId, name};
    if (auto found = ids_.constFind(key); found != ids_.constEnd()) return *found;
    table_.SetFiltered(false);
    table_.Append();
    try {
      table_.FieldByName(schema::kCatalogParentId)->SetAsInteger(parentId);
      table_.FieldByName(schema::kCatalogName)->SetAsString(name.toStdString());
      table_.Post();
    } catch (...) {
      table_.Cancel();
      throw;
    }
    // The new ID is read from the cursor after Post.
    const int id = table_.FieldByName(schema::kCatalogId)->AsInteger();
    // It is cached, so later files in the same folder reuse this catalog.
    ids_.insert(key, id);
    ++added;
    return id;
  }

 private:
  using Key = std::pair<int, QString>;
  davuzi::TTinyTable& table_;
  QHash<Key, int> ids_;
};

}  // namespace

QStringList PdfFilesUnder(const QString& folder) {
  QStringList files;
  // Symbolic links are not listed.
  QDirIterator walk(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    // Paths are made absolute so they compare with the stored links and with `top`.
    if (IsPdfFileName(path)) files << QFileInfo(path).absoluteFilePath();
  }
  // A folder's own files first, then its sub-folders', each by name.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    // Example: /a/x.pdf sorts before /a/b/y.pdf, because "/a" < "/a/b".
    const QString dirA = QFileInfo(a).path(), dirB = QFileInfo(b).path();
    if (dirA != dirB) return dirA < dirB;
    return a < b;
  });
  return files;
}

QString PdfTitle(const QString& path) {
  QPdfDocument document;
  // A title that is empty after trimming falls back to the file name, e.g. "report.pdf".
  if (document.load(path) == QPdfDocument::Error::None) {
    const QString title = document.metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
    if (!title.isEmpty()) return title;
  }
  return QFileInfo(path).fileName();
}

TImportResult ImportFolder(davuzi::TTinyDatabase& database, davuzi::TTinyTable& pdfTable,
                           davuzi::TTinyTable& catalogTable, davuzi::TTinyTable& fingerprintTable,
                           const QString& folder, int catalogId, bool mirror, const TProgressStep& progress) {
  TImportResult result;
  const QStringList files = PdfFilesUnder(folder);
  QSet<QString> linked = LinkedPaths(pdfTable);
  TCatalogFinder catalogs(catalogTable);
  const QDir top(QFileInfo(folder).absoluteFilePath());
  // Read once, before the loop.
  const int pathLimit = LinkPathLimit(pdfTable);
  const int total = static_cast<int>(files.size());
  // One hold of the file lock for the whole import, and one sync per group of links
  // instead of two per link; catalogs and fingerprints written meanwhile go with them.
  davuzi::TWriteBatch batch(*pdfTable.TableIO());
  for (int done = 0; done < total; ++done) {
    // Progress is asked before each file; false ends the batch and returns, and the links already
    // added stay.
    if (!progress(done, total)) {
      result.Cancelled = true;
      batch.End();
      return result;
    }
    const QString& path = files[done];
    if (linked.contains(path)) {
      ++result.Skipped;
      continue;
    }
    if (!LinkPathFits(path, pathLimit)) {
      ++result.TooLong;
      continue;
    }
    int folderId = catalogId;
    if (mirror) {
      // Example: importing /docs, the file /docs/a/b/x.pdf gives "a/b", so Child(catalogId, "a")
      // and then Child(that ID, "b"); a file in /docs itself gives "." and goes to `catalogId`.
      const QString relative = top.relativeFilePath(QFileInfo(path).path());
      if (relative != QStringLiteral("."))
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
          folderId = catalogs.Child(folderId, part, result.CatalogsAdded);
    }
    TPDFData data = DroppedLinkData(path);
    data.Name = PdfTitle(path);
    const int linkId = AppendLink(pdfTable, folderId, data);
    // An unreadable file yields an invalid fingerprint, which removes any old one for this link.
    StoreFingerprint(database, fingerprintTable, linkId, FileFingerprint(path));
    linked.insert(path);
    ++result.Added;
  }
  batch.End();
  // The final call reports completion; its result is ignored.
  progress(total, total);
  return result;
}

}  // namespace folivo
