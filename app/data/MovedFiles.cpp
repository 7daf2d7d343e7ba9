// Matching missing links to files under a folder.
#include "app/data/MovedFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "app/data/LinkRecord.h"
#include "app/data/Schema.h"
#include "app/ui/LinkDrop.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

// How often the walk asks whether to go on.
constexpr int kWalkProgressEvery = 256;

// Read marks a fingerprint already computed, so each file is read at most once; Taken marks a file
// already given to a link.
struct TFoundFile {
  QString Path;
  qint64 Size = 0;
  TFileFingerprint Fingerprint;  // read when first needed
  bool Read = false;
  bool Taken = false;
};

}  // namespace

std::vector<TMissingLink> MissingLinks(davuzi::TTinyTable& pdfTable,
                                       const std::unordered_map<int, TFileFingerprint>& fingerprints) {
  std::vector<TMissingLink> missing;
  // Unfiltered and on the primary index, the walk visits the links of every catalog in ID order.
  pdfTable.SetFiltered(false);
  pdfTable.SetIndexName("");
  davuzi::TField* idField = pdfTable.FieldByName(schema::kPdfId);
  davuzi::TField* pathField = pdfTable.FieldByName(schema::kPdfPath);
  for (pdfTable.First(); !pdfTable.Eof(); pdfTable.Next()) {
    const QString path = QString::fromStdString(pathField->AsString());
    if (LinkFileExists(path)) continue;
    TMissingLink link;
    link.Id = idField->AsInteger();
    link.Path = path;
    // A link with no kept fingerprint keeps an invalid one, and MatchMovedFiles then matches it by
    // file name.
    if (auto known = fingerprints.find(link.Id); known != fingerprints.end()) link.Fingerprint = known->second;
    missing.push_back(std::move(link));
  }
  return missing;
}

std::vector<TMovedMatch> MatchMovedFiles(const std::vector<TMissingLink>& missing, const QString& folder,
                                         const TProgressStep& progress, bool& cancelled) {
  cancelled = false;
  std::vector<TFoundFile> files;
  QHash<qint64, QList<int>> bySize;
  QHash<QString, QList<int>> byName;
  // With nothing to match, the folder is not walked at all.
  if (missing.empty()) return {};
  QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    if (!IsPdfFileName(path)) continue;
    const QFileInfo info = walk.fileInfo();
    const int index = static_cast<int>(files.size());
    files.push_back({info.absoluteFilePath(), info.size(), {}, false, false});
    bySize[info.size()].append(index);
    byName[info.fileName()].append(index);
    // While the walk runs the total is unknown, so progress gets (0, 0) every 256 PDF files; a
    // false answer stops before matching.
    if (files.size() % kWalkProgressEvery == 0 && !progress(0, 0)) {
      cancelled = true;
      return {};
    }
  }

  std::vector<TMovedMatch> matches;
  const int total = static_cast<int>(missing.size());
  for (int done = 0; done < total; ++done) {
    if (!progress(done, total)) {
      cancelled = true;
      return {};
    }
    const TMissingLink& link = missing[static_cast<size_t>(done)];
    int chosen = -1;
    if (link.Fingerprint.Valid()) {
      // Only files of the link's exact size are candidates, and their fingerprints are computed
      // lazily and kept for later links.
      for (int index : bySize.value(link.Fingerprint.Size)) {
        TFoundFile& file = files[static_cast<size_t>(index)];
        if (file.Taken) continue;
        if (!file.Read) {
          file.Fingerprint = FileFingerprint(file.Path);
          file.Read = true;
        }
        if (file.Fingerprint == link.Fingerprint) {
          chosen = index;
          break;
        }
      }
    } else {
      // By name, the first file not yet taken wins, in the order the walk found it.
      for (int index : byName.value(QFileInfo(link.Path).fileName())) {
        if (!files[static_cast<size_t>(index)].Taken) {
          chosen = index;
          break;
        }
      }
    }
    if (chosen < 0) continue;
    // A taken file is skipped by all later links, whichever way they match.
    files[static_cast<size_t>(chosen)].Taken = true;
    matches.push_back({link.Id, link.Path, files[static_cast<size_t>(chosen)].Path, link.Fingerprint.Valid()});
  }
  // The final call only reports completion; its answer is not used, since the matching is already
  // done.
  progress(total, total);
  return matches;
}

}  // namespace folivo
