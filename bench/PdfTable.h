// Shared by the benchmarks on the application's "PDF" table: 100,000 pseudo-random rows,
// the table built from them in this engine (compression on, "ZIP" level 1) and in SQLite,
// each made once per process in a temporary directory, and the readers both sides use.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/TinyTableIO.h"

namespace folivo_bench {

using namespace davuzi;

// kRows rows are generated and written to both stores. Each of the kLookups lookups picks a row
// index in 0..kRows-1.
constexpr int kRows = 100000;
constexpr int kLookups = 10000;
// Field numbers of the "PDF" table.
constexpr int kId = 0, kFolderId = 1, kName = 2, kPath = 3, kDateTime = 4, kNote = 5;

// One generated record in the table's field order, without the ID, which each store assigns.
struct TRow {
  int32_t FolderID;
  std::string Name, Path;
  double DateTime;
  std::string Note;
};

// Built on the first call and returned unchanged afterwards. The fixed seed gives the same rows in
// every process, so both stores get identical data, and any change to the order of rng() calls
// changes every later row.
inline const std::vector<TRow>& Rows() {
  static std::vector<TRow> rows;
  if (!rows.empty()) return rows;
  std::mt19937 rng(20240517);
  static const char* words[] = {"catalog", "link",  "PDF",     "document", "folivo", "tree",  "note",
                                "report",  "annual", "summary", "draft",    "final",  "scan",  "invoice"};
  auto word = [&] { return std::string(words[rng() % std::size(words)]); };
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    TRow row;
    row.FolderID = static_cast<int32_t>(rng() % 100) + 1;
    // The trailing row index keeps every name unique, so a lookup by name matches exactly one row.
    row.Name = word() + " " + word() + " " + std::to_string(rng() % 1000000) + " " + std::to_string(i);
    row.Path = "/home/user/Documents/" + word() + "/" + word() + "/" + row.Name + ".pdf";
    // Cut to 100 characters, the width of the Path field in CreateOurs.
    if (row.Path.size() > 100) row.Path.resize(100);
    // The second term is always below the multiplier, so it never reaches the next step of the
    // first term. The note then grows word by word until it has at least 200 characters.
    row.DateTime = (738000.0 + rng() % 3000) * 86400000.0 + rng() % 86400000;
    while (row.Note.size() < 200) row.Note += word() + " ";
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::string BenchDir() {
  // The static is initialised once per process. The atexit handler removes the folder and every
  // file made in it; its call to BenchDir only returns the already-built path.
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "folivo-pdf-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(BenchDir()); });
    return pattern;
  }();
  return dir;
}

// ---- This engine ----------------------------------------------------------------------------

// `compress`: the application's setting ("ZIP" level 1), or memos stored as they are.
inline void CreateOurs(const std::string& file, bool compress = true) {
  TDavuZIFileIO creator;
  // The file is created by one TDavuZIFileIO and then opened by a second one that defines the
  // table and indexes. Failure to create aborts.
  if (!creator.CreateDatabase(file, compress, 1, compress ? "ZIP" : "", false, "", "", false)) std::abort();
  TDavuZIFileIO io;
  io.Open(file, mtDisk, false);
  // The field order must match kId..kNote, since TOurRecord addresses fields by those numbers.
  io.CreateTable("PDF", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("FolderID", ftInteger, 0, 0),
                         FieldItem("Name", ftString, 64, 0), FieldItem("Path", ftString, 100, 0),
                         FieldItem("datetime", ftDateTime, 0, 0), FieldItem("Note", ftMemo, 0, 0)});
  // Same names and keys as the peer's two indexes, so both sides answer the same lookups from an
  // index.
  io.CreateIndex("PDF", "ByName", {}, {"Name"});
  io.CreateIndex("PDF", "ByFolderID", {}, {"FolderID"});
}

// One set of record buffers for the table's fields, reused for every record written or read.
struct TOurRecord {
  explicit TOurRecord(TTinyTableIO& table) : buffers(MakeRecordBuffers(table)) {}
  TFieldBufferItem& Item(int f) { return buffers.Items(f); }
  TOptimBlobStream& Note() { return *Item(kNote).BlobStream(); }
  void Set(const TRow& row) {
    Item(kId).Put<int32_t>(0);
    Item(kFolderId).Put(row.FolderID);
    Item(kName).SetText(row.Name);
    Item(kPath).SetText(row.Path);
    Item(kDateTime).Put(row.DateTime);
    // The blob stream is reused across rows, so it is cleared before the new note is written.
    Note().Clear();
    Note().Write(row.Note.data(), static_cast<int64_t>(row.Note.size()));
  }
  // The key fields of `row`, which has the ID `id`.
  void SetKeys(const TRow& row, int32_t id) {
    // Only ID, FolderID and Name are written; path, datetime and memo keep whatever the buffers
    // held before.
    Item(kId).Put(id);
    Item(kFolderId).Put(row.FolderID);
    Item(kName).SetText(row.Name);
  }
  // Touches every field as a reader would, the memo included unless `memo` is false.
  size_t Consume(bool memo = true) {
    // The sum has no meaning of its own; it gives every read a result. The memo counts only
    // through its stream size.
    size_t sum = Item(kName).Text().size() + Item(kPath).Text().size();
    const auto id = Item(kId).Get<int32_t>(), folder = Item(kFolderId).Get<int32_t>();
    const auto when = Item(kDateTime).Get<double>();
    sum += static_cast<size_t>(id + folder) + static_cast<size_t>(when > 0);
    if (memo) sum += static_cast<size_t>(Note().Size());
    return sum;
  }
  TFieldBuffers buffers;
};

// With `batch`, every append goes into one write batch.
inline void FillOurs(const std::string& file, bool compress = true, bool batch = false) {
  // Appends every row of Rows() in order. With `batch`, all appends go between BeginBatch and
  // EndBatch; without it, each append stands alone.
  CreateOurs(file, compress);
  TDavuZIFileIO io;
  io.Open(file, mtDisk, false);
  TTinyTableIO table(&io, "PDF");
  table.Open();
  TOurRecord record(table);
  if (batch) table.BeginBatch();
  for (const TRow& row : Rows()) {
    record.Set(row);
    table.AppendRecord(record.buffers, false);
  }
  if (batch) table.EndBatch();
}

// Built with compression on by the first call; later calls return the same path without building
// again.
inline const std::string& OurFile() {
  static const std::string file = [] {
    std::string name = BenchDir() + "/ours.plk";
    FillOurs(name);
    return name;
  }();
  return file;
}

// The same table with compression off.
inline const std::string& OurPlainFile() {
  static const std::string file = [] {
    std::string name = BenchDir() + "/ours-plain.plk";
    FillOurs(name, false);
    return name;
  }();
  return file;
}

// ---- SQLite ---------------------------------------------------------------------------------

inline void Check(int rc, sqlite3* db) {
  // sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, so both count as success here. Any
  // other code prints SQLite's message and aborts.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

inline sqlite3* OpenPeer(const std::string& file) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db);
  // With synchronous off, SQLite does not wait for writes to reach the disk. This holds for the
  // fill and for every reader that opens the file through here.
  Check(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db);
  return db;
}

inline void FillPeer(const std::string& file) {
  // An earlier file is removed first; otherwise CREATE TABLE would fail on the existing table and
  // Check would abort.
  std::filesystem::remove(file);
  sqlite3* db = OpenPeer(file);
  Check(sqlite3_exec(db,
                     "CREATE TABLE PDF (ID INTEGER PRIMARY KEY AUTOINCREMENT, FolderID INTEGER, Name TEXT, "
                     "Path TEXT, datetime REAL, Note TEXT);"
                     "CREATE INDEX ByName ON PDF(Name); CREATE INDEX ByFolderID ON PDF(FolderID);",
                     nullptr, nullptr, nullptr),
        db);
  // All inserts run in one transaction, committed after the loop.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO PDF (FolderID, Name, Path, datetime, Note) VALUES (?, ?, ?, ?, ?)", -1,
                           &insert, nullptr),
        db);
  for (const TRow& row : Rows()) {
    sqlite3_bind_int(insert, 1, row.FolderID);
    // SQLITE_STATIC avoids a copy. This works because the strings live in the static Rows() vector
    // for the whole process.
    sqlite3_bind_text(insert, 2, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.Path.data(), static_cast<int>(row.Path.size()), SQLITE_STATIC);
    // Bound as a double into a REAL column, matching the double that TOurRecord writes for the
    // same field.
    sqlite3_bind_double(insert, 4, row.DateTime);
    sqlite3_bind_text(insert, 5, row.Note.data(), static_cast<int>(row.Note.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// Built by the first call and reused afterwards, like OurFile.
inline const std::string& PeerFile() {
  static const std::string file = [] {
    std::string name = BenchDir() + "/peer.db";
    FillPeer(name);
    return name;
  }();
  return file;
}

inline size_t ConsumeRow(sqlite3_stmt* statement, bool memo = true) {
  // The statement must select ID, FolderID, Name, Path, datetime and Note in that order. The Name
  // column is counted twice, once by its byte count and once by strlen of its text.
  size_t sum = static_cast<size_t>(sqlite3_column_int(statement, 0) + sqlite3_column_int(statement, 1));
  sum += static_cast<size_t>(sqlite3_column_bytes(statement, 2)) + std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
  sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
  sum += static_cast<size_t>(sqlite3_column_double(statement, 4) > 0);
  if (memo) {
    sum += static_cast<size_t>(sqlite3_column_bytes(statement, 5));
    // DoNotOptimize keeps the memo's text fetch from being dropped, since only its byte count
    // enters the sum.
    benchmark::DoNotOptimize(sqlite3_column_text(statement, 5));
  }
  return sum;
}

// Lookups of existing keys in a fixed pseudo-random order; each finds the record and reads
// all its fields.
inline std::vector<int> LookupRows() {
  // The fixed seed gives the same indices on every call. Indices are drawn independently, so some
  // rows can be looked up more than once.
  std::mt19937 rng(7);
  std::vector<int> rows(kLookups);
  for (int& row : rows) row = static_cast<int>(rng() % kRows);
  return rows;
}

// Steps `sql` (the table's columns in the order of its fields) to the end, reading each
// column; the memo (column 5) only when `memo`.
inline void PeerScanQuery(benchmark::State& state, const char* sql, bool memo) {
  // Opening and preparing happen once, outside the timed loop. Each iteration steps through every
  // row, then resets the statement so the next iteration starts from the first row.
  sqlite3* db = OpenPeer(PeerFile());
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &select, nullptr), db);
  for (auto _ : state) {
    size_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += ConsumeRow(select, memo);
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

// The lookups of LookupRows through a prepared statement, reading every column.
inline void PeerLookup(benchmark::State& state, bool byName) {
  // The table's AUTOINCREMENT IDs start at 1 in insert order, so Rows()[row] has ID row + 1; row 0
  // is ID 1.
  sqlite3* db = OpenPeer(PeerFile());
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db,
                           byName ? "SELECT ID, FolderID, Name, Path, datetime, Note FROM PDF WHERE Name = ?"
                                  : "SELECT ID, FolderID, Name, Path, datetime, Note FROM PDF WHERE ID = ?",
                           -1, &select, nullptr),
        db);
  const std::vector<int> rows = LookupRows();
  for (auto _ : state) {
    size_t sum = 0;
    for (int row : rows) {
      if (byName) {
        const std::string& name = Rows()[static_cast<size_t>(row)].Name;
        sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_int(select, 1, row + 1);
      }
      // Each key exists exactly once, so a missing row aborts the run. Only that one row is read
      // before the reset and the next bind.
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      sum += ConsumeRow(select);
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

}  // namespace folivo_bench
