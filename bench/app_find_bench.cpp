// Find across the library on large libraries: the window's find (filter over title, path and
// description of every link, rows read, model filled) for one and two words, beside SQLite
// answering the same LIKE query over the same data.
//
// Usage: app_find_bench [links...]   (default 100000)
#include <cstdio>
#include <filesystem>

#include <QApplication>

#include "app/data/LinkFind.h"
#include "app/data/LinkListModel.h"
#include "app/platform/DatabasePath.h"
#include "app/ui/Main.h"
#include "app/ui/Messages.h"
#include "bench/AppLibrary.h"
#include "engine/access/Engine.h"

namespace {

using namespace folivo_bench;

// Rows SQLite finds for `words`, with the same fields the window reads.
size_t PeerFind(sqlite3* db, const QStringList& words) {
  sqlite3_stmt* query = nullptr;
  std::string pattern;
  size_t count = 0;
  std::string sql = "SELECT ID, FolderID, Name, Path, datetime FROM PDF WHERE ";
  for (int i = 0; i < words.size(); ++i) {
    if (i > 0) sql += " AND ";
    const std::string n = std::to_string(i + 1);
    sql += "(Name LIKE ?" + n + " OR Path LIKE ?" + n + " OR Note LIKE ?" + n + ")";
  }
  sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
  for (int i = 0; i < words.size(); ++i) {
    pattern = "%" + words[i].toStdString() + "%";
    sqlite3_bind_text(query, i + 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
  }
  while (sqlite3_step(query) == SQLITE_ROW) {
    // The columns are read, as the window reads its fields.
    count += sqlite3_column_bytes(query, 2) + sqlite3_column_bytes(query, 3) > 0 ? 1 : 0;
  }
  sqlite3_finalize(query);
  return count;
}

void Run(int links, const std::filesystem::path& dir) {
  const std::string programDir = (dir / ("program-" + std::to_string(links))).string();
  std::filesystem::create_directories(programDir);
  const std::string ours = programDir + "/PDFFolivo.plk";
  const std::string peer = (dir / ("peer-" + std::to_string(links) + ".db")).string();
  BuildOurs(ours, links);
  BuildPeer(peer, links);
  folivo::SetDatabaseDirectories(QString::fromStdString(programDir), QString::fromStdString(programDir));
  folivo::TMainForm form;
  if (form.FormCreate() != folivo::TMainForm::TCreateResult::Ready) std::abort();
  sqlite3* db = nullptr;
  sqlite3_open(peer.c_str(), &db);
  std::printf("\n%d links in %d catalogs\n", links, kCatalogs);
  for (const char* query : {"document 123", "DESCRIPTION 4567", "nothing-like-this"}) {
    const QStringList words = folivo::FindWords(QString::fromUtf8(query));
    std::vector<double> mine, theirs;
    int found = 0;
    size_t peerFound = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto t0 = Clock::now();
      form.FindInLibrary(QString::fromUtf8(query));
      const auto t1 = Clock::now();
      found = form.LinkList->rowCount();
      form.ClearFind();
      const auto p0 = Clock::now();
      peerFound = PeerFind(db, words);
      const auto p1 = Clock::now();
      mine.push_back(Ms(t1 - t0));
      theirs.push_back(Ms(p1 - p0));
    }
    std::printf("  find \"%s\": %d found  %8.1f ms  vs SQLite (%zu found) %8.1f ms  ratio %.2f\n", query, found,
                Median(mine), peerFound, Median(theirs), Median(mine) / Median(theirs));
  }
  sqlite3_close(db);
  folivo::SetDatabaseDirectories({}, {});
}

}  // namespace

int main(int argc, char** argv) {
  return folivo_bench::RunAppBench(argc, argv, {100000},
                                   "Find across the library", Run);
}
