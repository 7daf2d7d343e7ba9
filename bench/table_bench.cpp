// The application's "PDF" table with 100,000 rows, in this engine and in SQLite side by
// side: bulk append, a scan of every field in natural order, lookups by ID and by Name, and
// re-opening the table. Prints ours/SQLite time ratios and the memory held per record.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/PdfTable.h"

using namespace davuzi;
using namespace folivo_bench;

namespace {

// ---- Benchmarks -----------------------------------------------------------------------------

void OursAppend(benchmark::State& state, bool compress, bool batch) {
  Rows();
  const std::string file = BenchDir() + (compress ? "/append.plk" : "/append-plain.plk");
  for (auto _ : state) FillOurs(file, compress, batch);
}

void PeerAppend(benchmark::State& state) {
  Rows();
  const std::string file = BenchDir() + "/append.db";
  for (auto _ : state) FillPeer(file);
}

// With `memo` false the memo is left unread (and so never decompressed), to show its share;
// `compress` picks the table with compression on or off.
void OursScan(benchmark::State& state, bool memo, bool compress) {
  TDavuZIFileIO io;
  io.Open(compress ? OurFile() : OurPlainFile(), mtDisk, false);
  TTinyTableIO table(&io, "PDF");
  table.Open();
  TOurRecord record(table);
  for (auto _ : state) {
    size_t sum = 0;
    const int count = static_cast<int>(table.OrderList(0).size());
    for (int position = 0; position < count; ++position) {
      table.ReadRecord(record.buffers, 0, position);
      sum += record.Consume(memo);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void PeerScan(benchmark::State& state, bool memo) {
  PeerScanQuery(state, "SELECT ID, FolderID, Name, Path, datetime, Note FROM PDF", memo);
}

void OursLookup(benchmark::State& state, bool byName) {
  TDavuZIFileIO io;
  io.Open(OurFile(), mtDisk, false);
  TTinyTableIO table(&io, "PDF");
  table.Open();
  TOurRecord key(table), record(table);
  const std::vector<int> rows = LookupRows();
  const int indexIdx = byName ? 1 : 0;
  for (auto _ : state) {
    size_t sum = 0;
    for (int row : rows) {
      key.SetKeys(Rows()[static_cast<size_t>(row)], row + 1);
      const TSearchResult found =
          table.SearchKey(key.buffers, table.OrderList(indexIdx + 1), false, 0, indexIdx);
      if (found.Comparison != 0) std::abort();
      table.ReadRecord(record.buffers, indexIdx + 1, found.Position);
      sum += record.Consume();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void OursLoad(benchmark::State& state) {
  const std::string& file = OurFile();
  int64_t memory = 0, cache = 0;
  for (auto _ : state) {
    TDavuZIFileIO io;
    io.Open(file, mtDisk, false);
    TTinyTableIO table(&io, "PDF");
    table.Open();
    memory = table.MemoryUsage();
    cache = table.KeyCacheMemoryUsage();
    benchmark::DoNotOptimize(table.OrderList(3).size());
  }
  state.counters["bytes_per_record"] = static_cast<double>(memory) / kRows;
  state.counters["key_cache_after_load"] = static_cast<double>(cache);
}

// What a load gives this engine (every live record in natural order and in the order of each
// index) is what SQLite gives after opening and walking the rowids in those orders.
void PeerLoad(benchmark::State& state) {
  const std::string& file = PeerFile();
  for (auto _ : state) {
    sqlite3* db = OpenPeer(file);
    int64_t sum = 0;
    for (const char* sql : {"SELECT ID FROM PDF", "SELECT ID FROM PDF ORDER BY ID",
                            "SELECT ID FROM PDF ORDER BY Name", "SELECT ID FROM PDF ORDER BY FolderID"}) {
      sqlite3_stmt* select = nullptr;
      Check(sqlite3_prepare_v2(db, sql, -1, &select, nullptr), db);
      while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
      sqlite3_finalize(select);
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
  }
}

// ---- Changes ------------------------------------------------------------------------------------
constexpr int kChanges = 10000;

// A copy of a filled file to change, made afresh for each benchmark.
std::string CopyOf(const std::string& file, const char* name) {
  const std::string copy = BenchDir() + "/" + name;
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// Every tenth record gets a new name (it moves in ByName) and a longer note (it outgrows its
// area and moves to the end of the file); with `flush` each change is synced on its own.
void OursChange(benchmark::State& state, int count, bool flush) {
  TDavuZIFileIO io;
  io.Open(CopyOf(OurFile(), "change.plk"), mtDisk, false);
  TTinyTableIO table(&io, "PDF");
  table.Open();
  TOurRecord record(table);
  for (int f = 0; f < record.buffers.Count(); ++f) record.Item(f).SetActive(f == kName || f == kNote);
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < count; ++i) {
      const TRow& row = Rows()[static_cast<size_t>(i * 10)];
      record.Item(kName).SetText(row.Name + " v" + std::to_string(round));
      const std::string note = row.Note + std::string(static_cast<size_t>(64 * round), 'n');
      record.Note().Clear();
      record.Note().Write(note.data(), static_cast<int64_t>(note.size()));
      table.ModifyRecord(record.buffers, i * 10, nullptr, flush);  // nothing is deleted: position = number
    }
  }
}

void PeerChange(benchmark::State& state, int count, bool flush) {
  sqlite3* db = OpenPeer(CopyOf(PeerFile(), "change.db"));
  // One synced change is SQLite's default durable commit: synchronous=FULL, its own transaction.
  if (flush) Check(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE PDF SET Name = ?, Note = ? WHERE ID = ?", -1, &update, nullptr), db);
  int round = 0;
  for (auto _ : state) {
    ++round;
    if (!flush) Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < count; ++i) {
      const TRow& row = Rows()[static_cast<size_t>(i * 10)];
      const std::string name = row.Name + " v" + std::to_string(round);
      const std::string note = row.Note + std::string(static_cast<size_t>(64 * round), 'n');
      sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(update, 2, note.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 3, i * 10 + 1);
      Check(sqlite3_step(update), db);
      sqlite3_reset(update);
    }
    if (!flush) Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}

// Memory held per record by a loaded table with its order lists, and by the key cache once
// every key has been compared (after the lookups of both kinds and a full append).
void OursMemory(benchmark::State& state) {
  TDavuZIFileIO io;
  io.Open(OurFile(), mtDisk, false);
  TTinyTableIO table(&io, "PDF");
  table.Open();
  TOurRecord key(table);
  for (auto _ : state) {
    for (int row = 0; row < kRows; ++row) {
      key.SetKeys(Rows()[static_cast<size_t>(row)], row + 1);
      for (int k = 0; k < 3; ++k)
        benchmark::DoNotOptimize(table.SearchKey(key.buffers, table.OrderList(k + 1), false, 0, k));
    }
  }
  state.counters["table_bytes_per_record"] = static_cast<double>(table.MemoryUsage()) / kRows;
  state.counters["cache_bytes_per_record"] = static_cast<double>(table.KeyCacheMemoryUsage()) / kRows;
}

}  // namespace

BENCHMARK_CAPTURE(OursAppend, zip, true, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OursAppend, plain, false, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OursAppend, zip_batch, true, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OursAppend, plain_batch, false, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PeerAppend)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OursScan, all, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursScan, all_plain, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerScan, all, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursScan, no_memo, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerScan, no_memo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLookup, id, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerLookup, id, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLookup, name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerLookup, name, true)->Unit(benchmark::kMillisecond);
BENCHMARK(OursLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(OursMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(OursChange, many, kChanges, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(PeerChange, many, kChanges, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OursChange, synced, 1, true)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK_CAPTURE(PeerChange, synced, 1, true)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char** argv) {
  folivo_bench::TRatioReporter reporter(
      "time ratio ours / SQLite (targets: append <= 3, compression off <= 2; scan of every field <= 3, "
      "compression off <= 1.5; scan with the memo unread <= 1; lookups <= 1.5; load <= 1; "
      "memory per record, table and key cache together, <= 64 bytes, see the counters above)",
      {{"bulk append 100,000", "OursAppend/zip/iterations:2", "PeerAppend/iterations:2"},
       {"bulk append, compression off", "OursAppend/plain/iterations:2", "PeerAppend/iterations:2"},
       {"bulk append in a batch", "OursAppend/zip_batch/iterations:2", "PeerAppend/iterations:2"},
       {"batch, compression off", "OursAppend/plain_batch/iterations:2", "PeerAppend/iterations:2"},
       {"scan every field", "OursScan/all", "PeerScan/all"},
       {"scan every field, compr. off", "OursScan/all_plain", "PeerScan/all"},
       {"scan, memo left unread", "OursScan/no_memo", "PeerScan/no_memo"},
       {"10,000 lookups by ID", "OursLookup/id", "PeerLookup/id"},
       {"10,000 lookups by Name", "OursLookup/name", "PeerLookup/name"},
       {"re-open (load)", "OursLoad", "PeerLoad"},
       {"10,000 changes (name, note)", "OursChange/many/iterations:2", "PeerChange/many/iterations:2"},
       {"one synced change", "OursChange/synced/iterations:50", "PeerChange/synced/iterations:50"}},
      false);
  return folivo_bench::RunWith(argc, argv, reporter);
}
