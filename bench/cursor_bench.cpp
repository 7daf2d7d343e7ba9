// The table cursor on the application's 100,000-row "PDF" table beside SQLite in the same
// run: a walk of every record reading its fields through field objects (with and without
// the memo), positionings by ID, and the memory an open cursor holds per record. Prints
// ours/SQLite time ratios and the memory figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/PdfCursor.h"
#include "bench/PdfTable.h"
#include "engine/access/Field.h"
#include "engine/access/TinyTable.h"

using namespace davuzi;
using namespace folivo_bench;

namespace {

void CursorScan(benchmark::State& state, bool memo) {
  TOpenCursor open;
  TCursorFields fields(open.cursor);
  for (auto _ : state) {
    size_t sum = 0, records = 0;
    for (open.cursor.First(); !open.cursor.Eof(); open.cursor.Next(), ++records) sum += fields.Consume(memo);
    if (records != static_cast<size_t>(kRows)) std::abort();
    benchmark::DoNotOptimize(sum);
  }
}

void PeerCursorScan(benchmark::State& state, bool memo) {
  PeerScanQuery(state,
                memo ? "SELECT ID, FolderID, Name, Path, datetime, Note FROM PDF"
                     : "SELECT ID, FolderID, Name, Path, datetime FROM PDF",
                memo);
}

// Finds each ID with the table's key search over the cursor's own list, moves the cursor
// there and reads every field of the record, memo included (as the SQLite side does).
void CursorPositioning(benchmark::State& state) {
  TOpenCursor open;
  TTinyTable& cursor = open.cursor;
  TCursorFields fields(cursor);
  TOurRecord key(*cursor.TableIO());
  const std::vector<int> rows = LookupRows();
  for (auto _ : state) {
    size_t sum = 0;
    for (int row : rows) {
      key.SetKeys(Rows()[static_cast<size_t>(row)], row + 1);
      const TSearchResult found =
          cursor.TableIO()->SearchKey(key.buffers, cursor.RecordList(), false, 0, cursor.CurrentIndex());
      if (found.Comparison != 0) std::abort();
      cursor.SetRecNo(found.Position + 1);
      if (fields.id->AsInteger() != row + 1) std::abort();
      sum += fields.Consume(true);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void PeerPositioning(benchmark::State& state) { PeerLookup(state, false); }

struct TMemoryFigures {
  double cursor = 0, tableIO = 0;
} memoryFigures;

// Bytes per record of the open cursor's list (allocated room, not only what is used) and of
// the table I/O object it reads through (which also counts the block offsets the list shares).
void CursorMemory(benchmark::State& state) {
  TOpenCursor open;
  for (auto _ : state) benchmark::DoNotOptimize(open.cursor.RecordList().size());
  const TOrderList& list = open.cursor.RecordList();
  const double records = static_cast<double>(list.size());
  memoryFigures.cursor = static_cast<double>(list.MemoryUsage()) / records;
  memoryFigures.tableIO = static_cast<double>(open.cursor.TableIO()->MemoryUsage()) / records;
  state.counters["cursor_bytes_per_record"] = memoryFigures.cursor;
  state.counters["table_io_bytes_per_record"] = memoryFigures.tableIO;
}

}  // namespace

BENCHMARK_CAPTURE(CursorScan, no_memo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerCursorScan, no_memo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CursorScan, memo, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerCursorScan, memo, true)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorPositioning)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerPositioning)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorMemory)->Iterations(1);

int main(int argc, char** argv) {
  TRatioReporter reporter(
      "time ratio ours / SQLite (targets: cursor walk without memo <= 1.5, positionings by ID <= 2; "
      "cursor memory per record <= 16 bytes, see below)",
      {{"cursor walk, no memo", "CursorScan/no_memo", "PeerCursorScan/no_memo"},
       {"cursor walk with memo", "CursorScan/memo", "PeerCursorScan/memo"},
       {"10,000 positionings by ID", "CursorPositioning", "PeerPositioning"}},
      false);
  const int result = RunWith(argc, argv, reporter);
  if (memoryFigures.cursor > 0)
    std::printf("  %-28s cursor %.2f bytes per record (target <= 16), table I/O object %.2f\n",
                "memory per record", memoryFigures.cursor, memoryFigures.tableIO);
  return result;
}
