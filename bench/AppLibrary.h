// The fixture libraries of the desktop program's benchmarks: the program's own file with
// 1,000 catalogs and N links written straight through the table layer, and the same data in
// SQLite, the peer an application would otherwise pick.
#pragma once

#include <sqlite3.h>

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data/Bootstrap.h"
#include "app/ui/Messages.h"
#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/TinyTableIO.h"

namespace folivo_bench {

using Clock = std::chrono::steady_clock;
// Catalog IDs run from 1 to this count; FolderOf only returns IDs in that range.
inline constexpr int kCatalogs = 1000;
// Each measurement is repeated this many times and the median is printed.
inline constexpr int kRuns = 5;
// Catalog 2 holds a tenth of the links (the catalog clicked); the rest are spread evenly.
inline constexpr int kClickedCatalog = 2;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's order alone. For an even count it
// returns the upper middle value: with 4 values it returns index 2, the third smallest. Callers
// must pass at least one value.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The first links/10 link numbers go to catalog 2, and the rest cycle by link % 999. With 10,000
// links, links 0..999 go to catalog 2, link 1000 gives 1 and goes to catalog 3, and link 1998
// gives 0 and goes to catalog 1.
inline int FolderOf(int link, int links) {
  if (link < links / 10) return kClickedCatalog;
  const int other = link % (kCatalogs - 1);  // 0..998 -> catalogs 1, 3..1000
  return other == 0 ? 1 : other + 2;
}

// Catalogs: 50 top-level ones, the others under them; links as FolderOf says.
inline void BuildOurs(const std::string& file, int links) {
  {
    // These objects live only inside this block and are destroyed before the file is opened again
    // below through the table layer. CreateCatalogDatabase failing aborts the run.
    davuzi::TTinyDatabase database;
    davuzi::TTinyTable catalogs;
    if (!folivo::CreateCatalogDatabase(database, catalogs, file)) std::abort();
  }
  davuzi::TDavuZIFileIO io;
  io.Open(file, davuzi::mtDisk, false);
  davuzi::TTinyTableIO catalogTable(&io, "Catalog");
  catalogTable.Open();
  davuzi::TFieldBuffers catalog = davuzi::MakeRecordBuffers(catalogTable);
  // Only IDs 2..1000 are appended here, while BuildPeer inserts 1..1000.
  for (int id = 2; id <= kCatalogs; ++id) {
    catalog.Items(0).Put<int32_t>(0);
    // IDs up to 50 are top level (parent 0). Every other ID gets a parent from 2 to 50: ID 51
    // gives 51 % 49 = 2, so parent 4, and ID 98 gives 0, so parent 2.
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
    // Field 4 repeats its values every 3000 links.
    pdf.Items(4).Put<int32_t>(738000 + link % 3000);
    // The same buffers are reused for every record, so the memo stream is cleared before the new
    // description is written.
    auto& note = *pdf.Items(5).BlobStream();
    note.Clear();
    const std::string text = "description of " + name;
    note.Write(text.data(), static_cast<int64_t>(text.size()));
    pdfTable.AppendRecord(pdf, false);
  }
}

// Runs a script of one or more statements. Any error prints SQLite's message and aborts, so a
// benchmark never goes on with a half-built file.
inline void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

inline void BuildPeer(const std::string& file, int links) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // The script ends with BEGIN, so all the inserts below go into one transaction that the COMMIT
  // near the end closes; otherwise SQLite would commit each insert on its own.
  Exec(db, "CREATE TABLE Catalog(ID INTEGER PRIMARY KEY, ParentID INTEGER, Name TEXT);"
           "CREATE INDEX ByParentID ON Catalog(ParentID);"
           "CREATE TABLE PDF(ID INTEGER PRIMARY KEY, FolderID INTEGER, Name TEXT, Path TEXT, datetime INTEGER,"
           " Note TEXT);"
           "CREATE INDEX ByName ON PDF(Name); CREATE INDEX ByFolderID ON PDF(FolderID); BEGIN;");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Catalog(ParentID, Name) VALUES(?, ?)", -1, &insert, nullptr);
  for (int id = 1; id <= kCatalogs; ++id) {
    // Same parent rule as BuildOurs: 0 up to ID 50, then 2 + id % 49.
    sqlite3_bind_int(insert, 1, id == 1 || id <= 50 ? 0 : 2 + id % 49);
    const std::string name = "Catalog " + std::to_string(id);
    // SQLITE_TRANSIENT makes SQLite copy the text; `name` is destroyed at the end of each
    // iteration.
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


// The common frame of an app benchmark's main(): offscreen Qt, the engine, message boxes
// printed instead of shown, the sizes from the command line (else `defaultSizes`), a
// temporary folder for the files, removed at the end. `run(links, folder)` per size.
inline int RunAppBench(int argc, char** argv, std::vector<int> defaultSizes, const char* heading,
                       const std::function<void(int, const std::filesystem::path&)>& run) {
  // A platform already set in the environment is kept; otherwise offscreen lets the window be
  // created and painted without a display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  davuzi::StartEngine();
  // Every message box becomes a line on stderr that answers Ok, so a run never waits for a dialog.
  folivo::SetMessageBoxProc([](const folivo::TMessage& message) {
    std::fprintf(stderr, "message: %s\n", message.Text.toUtf8().constData());
    return QMessageBox::Ok;
  });
  std::vector<int> sizes;
  // Each argument is read with atoi, so a non-number becomes 0. The defaults apply only when no
  // argument is given.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = std::move(defaultSizes);
  std::string pattern = (std::filesystem::temp_directory_path() / "folivo-app-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in `pattern` itself, which then names the new folder. On
  // failure the program returns 1 before any run.
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  std::printf("%s; medians of %d runs\n", heading, kRuns);
  for (int links : sizes) run(links, pattern);
  // Removes every file the runs left in the folder. StopEngine pairs with the StartEngine call
  // above.
  std::filesystem::remove_all(pattern);
  davuzi::StopEngine();
  return 0;
}

}  // namespace folivo_bench
