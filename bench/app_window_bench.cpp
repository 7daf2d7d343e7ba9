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

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCatalogs = 1000;
constexpr int kRuns = 5;
// Catalog 2 holds a tenth of the links (the catalog clicked); the rest are spread evenly.
constexpr int kClickedCatalog = 2;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int FolderOf(int link, int links) {
  if (link < links / 10) return kClickedCatalog;
  const int other = link % (kCatalogs - 1);  // 0..998 -> catalogs 1, 3..1000
  return other == 0 ? 1 : other + 2;
}

// Catalogs: 50 top-level ones, the others under them; links as FolderOf says.
void BuildOurs(const std::string& file, int links) {
  {
    davuzi::TTinyDatabase database;
    davuzi::TTinyTable catalogs;
    if (!folivo::CreateCatalogDatabase(database, catalogs, file)) std::abort();
  }
  davuzi::TDavuZIFileIO io;
  io.Open(file, davuzi::mtDisk, false);
  davuzi::TTinyTableIO catalogTable(&io, "Catalog");
  catalogTable.Open();
  davuzi::TFieldBuffers catalog = davuzi::MakeRecordBuffers(catalogTable);
  for (int id = 2; id <= kCatalogs; ++id) {
    catalog.Items(0).Put<int32_t>(0);
    catalog.Items(1).Put<int32_t>(id <= 50 ? 0 : 2 + id % 49);
    catalog.Items(2).SetText("Catalog " + std::to_string(id));
    catalogTable.AppendRecord(catalog, false);
  }
  davuzi::TTinyTableIO pdfTable(&io, "PDF");
  pdfTable.Open();
  davuzi::TFieldBuffers pdf = davuzi::MakeRecordBuffers(pdfTable);
  for (int link = 0; link < links; ++link) {
    const std::string name = "Document " + std::to_string(link);
    pdf.Items(0).Put<int32_t>(0);
    pdf.Items(1).Put<int32_t>(FolderOf(link, links));
    pdf.Items(2).SetText(name);
    pdf.Items(3).SetText("/home/user/Documents/library/" + name + ".pdf");
    pdf.Items(4).Put<int32_t>(738000 + link % 3000);
    auto& note = *pdf.Items(5).BlobStream();
    note.Clear();
    const std::string text = "description of " + name;
    note.Write(text.data(), static_cast<int64_t>(text.size()));
    pdfTable.AppendRecord(pdf, false);
  }
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void BuildPeer(const std::string& file, int links) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "CREATE TABLE Catalog(ID INTEGER PRIMARY KEY, ParentID INTEGER, Name TEXT);"
           "CREATE INDEX ByParentID ON Catalog(ParentID);"
           "CREATE TABLE PDF(ID INTEGER PRIMARY KEY, FolderID INTEGER, Name TEXT, Path TEXT, datetime INTEGER,"
           " Note TEXT);"
           "CREATE INDEX ByName ON PDF(Name); CREATE INDEX ByFolderID ON PDF(FolderID); BEGIN;");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Catalog(ParentID, Name) VALUES(?, ?)", -1, &insert, nullptr);
  for (int id = 1; id <= kCatalogs; ++id) {
    sqlite3_bind_int(insert, 1, id == 1 || id <= 50 ? 0 : 2 + id % 49);
    const std::string name = "Catalog " + std::to_string(id);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_prepare_v2(db, "INSERT INTO PDF(FolderID, Name, Path, datetime, Note) VALUES(?, ?, ?, ?, ?)", -1,
                     &insert, nullptr);
  for (int link = 0; link < links; ++link) {
    const std::string name = "Document " + std::to_string(link);
    const std::string path = "/home/user/Documents/library/" + name + ".pdf";
    const std::string note = "description of " + name;
    sqlite3_bind_int(insert, 1, FolderOf(link, links));
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, 738000 + link % 3000);
    sqlite3_bind_text(insert, 5, note.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT;");
  sqlite3_close(db);
}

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
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  davuzi::StartEngine();
  folivo::SetMessageBoxProc([](const folivo::TMessage& message) {
    std::fprintf(stderr, "message: %s\n", message.Text.toUtf8().constData());
    return QMessageBox::Ok;
  });
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  std::string pattern = (std::filesystem::temp_directory_path() / "folivo-app-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  std::printf("Main window on libraries of %d catalogs; medians of %d runs (offscreen painting)\n", kCatalogs, kRuns);
  for (int links : sizes) Run(links, pattern);
  std::filesystem::remove_all(pattern);
  davuzi::StopEngine();
  return 0;
}
