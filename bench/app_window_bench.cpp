// The main window on large libraries: start-up to the first shown window (tree built, the
// default catalog's list filled, painted) with 10,000 / 100,000 / 1,000,000 links in 1,000
// catalogs, and a click on a catalog of a tenth of the links. Each phase is timed apart
// (opening, tree, filter activation, reading rows, model, painting); the data phases are set
// beside SQLite doing the same reads, as the peer an application would otherwise pick.
//
// Usage: app_window_bench [links...]   (default 10000 100000; 1000000 takes a minute to build
// and 1.4 GB of temporary files, removed at the end)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QStackedWidget>
#include <QTreeView>

#include "app/data/Bootstrap.h"
#include "app/data/CatalogTreeModel.h"
#include "app/ui/Main.h"
#include "app/platform/DatabasePath.h"
#include "app/ui/Messages.h"
#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/TinyTableIO.h"
#include "bench/AppLibrary.h"

namespace {

using namespace folivo_bench;

// The peer's reads of a start-up: every catalog, then the rows of one catalog.
size_t PeerRead(const std::string& file, int folder, bool catalogsToo) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  size_t sum = 0;
  sqlite3_stmt* query = nullptr;
  if (catalogsToo) {
    sqlite3_prepare_v2(db, "SELECT ID, ParentID, Name FROM Catalog ORDER BY ID", -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) {
      sum += static_cast<size_t>(sqlite3_column_int(query, 0) + sqlite3_column_int(query, 1));
      sum += std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 2))).size();
    }
    sqlite3_finalize(query);
  }
  sqlite3_prepare_v2(db, "SELECT ID, Name, datetime FROM PDF WHERE FolderID = ? ORDER BY ID", -1, &query, nullptr);
  sqlite3_bind_int(query, 1, folder);
  while (sqlite3_step(query) == SQLITE_ROW) {
    sum += static_cast<size_t>(sqlite3_column_int(query, 0) + sqlite3_column_int(query, 2));
    sum += std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 1))).size();
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return sum;
}

// Filter activation and reading the rows of `folder`, on the window's own cursor.
std::pair<double, double> EngineParts(davuzi::TTinyTable& table, int folder) {
  const auto t0 = Clock::now();
  table.SetFiltered(false);
  table.SetFilter("FolderID=" + std::to_string(folder));
  table.SetFiltered(true);
  const auto t1 = Clock::now();
  size_t sum = 0;
  const int count = table.RecordCount();
  table.First();
  for (int i = 0; i < count; ++i, table.Next()) {
    sum += static_cast<size_t>(table.FieldByName("ID")->AsInteger());
    sum += table.FieldByName("Name")->AsString().size();
    sum += static_cast<size_t>(table.FieldByName("datetime")->AsDateTime() > 0);
  }
  const auto t2 = Clock::now();
  if (sum == 42) std::puts("");
  table.SetFiltered(false);
  return {Ms(t1 - t0), Ms(t2 - t1)};
}

void Run(int links, const std::filesystem::path& dir) {
  const std::string programDir = (dir / ("program-" + std::to_string(links))).string();
  std::filesystem::create_directories(programDir);
  const std::string ours = programDir + "/PDFFolivo.plk";
  const std::string peer = (dir / ("peer-" + std::to_string(links) + ".db")).string();
  auto built = Clock::now();
  BuildOurs(ours, links);
  BuildPeer(peer, links);
  std::printf("\n%d links in %d catalogs (files built in %.1f s; ours %.1f MB, peer %.1f MB)\n", links, kCatalogs,
              Ms(Clock::now() - built) / 1000, std::filesystem::file_size(ours) / 1e6,
              std::filesystem::file_size(peer) / 1e6);
  folivo::SetDatabaseDirectories(QString::fromStdString(programDir), QString::fromStdString(programDir));

  std::vector<double> create, open, tree, fill, paint, startup, click, clickPaint, filter, rows, peerStart, peerClick;
  for (int run = 0; run < kRuns; ++run) {
    const auto t0 = Clock::now();
    folivo::TMainForm form;
    const auto t1 = Clock::now();
    if (!folivo::OpenCatalogDatabase(*form.TinyDatabase, *form.PDFTable, *form.CatalogTable, ours)) std::abort();
    const auto t2 = Clock::now();
    // The tree alone: the list is filled below, on its own clock.
    form.LastFolderID = 1;
    form.BuildCatalogTree();
    const auto t3 = Clock::now();
    form.FillLinkList(1);
    const auto t4 = Clock::now();
    form.show();
    QApplication::processEvents();
    form.repaint();
    const auto t5 = Clock::now();
    create.push_back(Ms(t1 - t0));
    open.push_back(Ms(t2 - t1));
    tree.push_back(Ms(t3 - t2));
    fill.push_back(Ms(t4 - t3));
    paint.push_back(Ms(t5 - t4));
    startup.push_back(Ms(t5 - t0));

    // A click on the big catalog with the list page shown.
    form.PDFFileList1Click();
    QApplication::processEvents();
    const QModelIndex node = form.CatalogTree->match(form.CatalogTree->RootIndex(), folivo::TCatalogTreeModel::kCatalogIdRole,
                                                     kClickedCatalog, 1, Qt::MatchExactly | Qt::MatchRecursive)
                                 .value(0);
    const auto c0 = Clock::now();
    form.TreeView->setCurrentIndex(node);
    const auto c1 = Clock::now();
    form.ListView->repaint();
    const auto c2 = Clock::now();
    click.push_back(Ms(c1 - c0));
    clickPaint.push_back(Ms(c2 - c1));
    const auto [filterMs, rowsMs] = EngineParts(*form.PDFTable, kClickedCatalog);
    filter.push_back(filterMs);
    rows.push_back(rowsMs);

    const auto p0 = Clock::now();
    PeerRead(peer, 1, true);
    const auto p1 = Clock::now();
    PeerRead(peer, kClickedCatalog, false);
    const auto p2 = Clock::now();
    peerStart.push_back(Ms(p1 - p0));
    peerClick.push_back(Ms(p2 - p1));
  }
  const double dataStart = Median(open) + Median(tree) + Median(fill);
  std::printf("  start-up to the painted window  %8.1f ms  (window %.1f, open %.1f, tree %.1f, list of catalog 1 %.1f,"
              " show+paint %.1f)\n",
              Median(startup), Median(create), Median(open), Median(tree), Median(fill), Median(paint));
  std::printf("  click on a catalog of %d links  %8.1f ms  (fill %.1f, paint %.1f; inside the fill: filter activation"
              " %.1f, reading rows %.1f, model and view the rest)\n",
              links / 10, Median(click) + Median(clickPaint), Median(click), Median(clickPaint), Median(filter),
              Median(rows));
  std::printf("  data part of start-up vs SQLite  %8.1f ms vs %8.1f ms  ratio %.2f\n", dataStart, Median(peerStart),
              dataStart / Median(peerStart));
  std::printf("  reads of the click vs SQLite     %8.1f ms vs %8.1f ms  ratio %.2f\n", Median(filter) + Median(rows),
              Median(peerClick), (Median(filter) + Median(rows)) / Median(peerClick));
  folivo::SetDatabaseDirectories({}, {});
}

}  // namespace

int main(int argc, char** argv) {
  return folivo_bench::RunAppBench(argc, argv, {10000, 100000},
                                   "Main window on libraries of 1000 catalogs (offscreen painting)", Run);
}
