// The table cursor's filter and key searches on the application's 100,000-row "PDF" table
// beside SQLite in the same run: the filter "FolderID=57" (about 1,000 records) activated
// and walked, with and without the index path, against SQLite without and with its index;
// 10,000 FindKey by ID and 10,000 Locate on Name against SQLite's prepared lookups.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/PdfCursor.h"
#include "bench/PdfTable.h"

using namespace davuzi;
using namespace folivo_bench;

namespace {

constexpr int kFolder = 57;

int FolderCount() {
  static const int count = [] {
    int n = 0;
    for (const TRow& row : Rows()) n += row.FolderID == kFolder;
    return n;
  }();
  return count;
}

// Activates the filter and reads ID, Name, Path and datetime of every record it shows; the
// list is loaded again (the filter switched off) outside the timing.
void CursorFolderFilter(benchmark::State& state, bool indexPath) {
  TOpenCursor open;
  TTinyTable& cursor = open.cursor;
  TCursorFields fields(cursor);
  cursor.SetFilterIndexPath(indexPath);
  cursor.SetFilter("FolderID=" + std::to_string(kFolder));
  for (auto _ : state) {
    cursor.SetFiltered(true);
    size_t sum = 0;
    int records = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next(), ++records) {
      sum += static_cast<size_t>(fields.id->AsInteger()) + fields.name->AsString().size() +
             fields.path->AsString().size() + static_cast<size_t>(fields.when->AsDateTime() > 0);
    }
    if (records != FolderCount()) std::abort();
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    cursor.SetFiltered(false);
    state.ResumeTiming();
  }
}

void PeerFolderFilter(benchmark::State& state, bool indexed) {
  const std::string sql = std::string("SELECT ID, Name, Path, datetime FROM PDF ") + (indexed ? "" : "NOT INDEXED ") +
                          "WHERE FolderID=" + std::to_string(kFolder) + " ORDER BY ID";
  sqlite3* db = OpenPeer(PeerFile());
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db);
  for (auto _ : state) {
    size_t sum = 0;
    int records = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++records;
      sum += static_cast<size_t>(sqlite3_column_int(select, 0));
      sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
      sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
      sum += static_cast<size_t>(sqlite3_column_double(select, 3) > 0);
    }
    sqlite3_reset(select);
    if (records != FolderCount()) std::abort();
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

// 10,000 searches for the records of LookupRows, each followed by a read of every field of
// the record found, memo included (as the SQLite side reads every column).
template <typename Search>
void CursorLookups(benchmark::State& state, Search search) {
  TOpenCursor open;
  TTinyTable& cursor = open.cursor;
  TCursorFields fields(cursor);
  const std::vector<int> rows = LookupRows();
  for (auto _ : state) {
    size_t sum = 0;
    for (int row : rows) {
      if (!search(cursor, row) || fields.id->AsInteger() != row + 1) std::abort();
      sum += fields.Consume(true);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// FindKey by ID in the primary index.
void CursorFindKey(benchmark::State& state) {
  CursorLookups(state, [](TTinyTable& cursor, int row) { return cursor.FindKey({TValue(int64_t{row + 1})}); });
}

// Locate on Name (through the "ByName" index) in a cursor in ID order.
void CursorLocateName(benchmark::State& state) {
  CursorLookups(state, [](TTinyTable& cursor, int row) {
    return cursor.Locate("Name", {TValue(Rows()[static_cast<size_t>(row)].Name)}, false, false);
  });
}

void PeerLookupById(benchmark::State& state) { PeerLookup(state, false); }
void PeerLookupByName(benchmark::State& state) { PeerLookup(state, true); }

}  // namespace

BENCHMARK_CAPTURE(CursorFolderFilter, scan, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerFolderFilter, not_indexed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CursorFolderFilter, index_path, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerFolderFilter, indexed, true)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorFindKey)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerLookupById)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorLocateName)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerLookupByName)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  TRatioReporter reporter(
      "time ratio ours / SQLite (targets: filter without the index path <= 1.5, with it <= 3 against the indexed "
      "query; FindKey and Locate <= 2)",
      {{"FolderID=57, scan", "CursorFolderFilter/scan", "PeerFolderFilter/not_indexed"},
       {"FolderID=57, index path", "CursorFolderFilter/index_path", "PeerFolderFilter/indexed"},
       {"10,000 FindKey by ID", "CursorFindKey", "PeerLookupById"},
       {"10,000 Locate on Name", "CursorLocateName", "PeerLookupByName"}},
      false);
  return RunWith(argc, argv, reporter);
}
