// Finding the files of missing links again under a folder: by content fingerprint first (a
// file moved and renamed is found), by file name second (only for links without one).
#pragma once

#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

#include "app/data/Fingerprint.h"

namespace davuzi {
class TTinyTable;
}

namespace folivo {

struct TMissingLink {
  int Id = 0;
  QString Path;
  TFileFingerprint Fingerprint;  // invalid when none is kept
};

struct TMovedMatch {
  int LinkId = 0;
  QString OldPath;
  QString NewPath;
  bool ByContent = false;  // else by file name
};

// Progress of a long step: (done, total; total 0 while unknown); false stops it.
using TProgressStep = std::function<bool(int done, int total)>;

// The links of every catalog whose file is not a readable regular file, with the
// fingerprints kept for them (`fingerprints` by link ID). Leaves `pdfTable` unfiltered.
std::vector<TMissingLink> MissingLinks(davuzi::TTinyTable& pdfTable,
                                       const std::unordered_map<int, TFileFingerprint>& fingerprints);

// Walks `folder` once (sub-folders too, links to folders not followed) and matches each
// missing link to one PDF file found there: a link with a fingerprint only to a file with
// the same fingerprint, one without only to a file of the same name. No file is given to
// two links. Only files of a fingerprinted link's size are read. Stopped by `progress`:
// `cancelled` is set and nothing is returned.
std::vector<TMovedMatch> MatchMovedFiles(const std::vector<TMissingLink>& missing, const QString& folder,
                                         const TProgressStep& progress, bool& cancelled);

}  // namespace folivo
