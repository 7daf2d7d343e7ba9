// Time per evaluation of a parsed filter over records laid out like the "PDF" table's
// record buffers (the cursor hands the parser its current buffer). Prints nanoseconds per
// record for three typical filters beside their targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/access/FilterParser.h"
#include "engine/process/SameName.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldValue.h"

using namespace davuzi;

namespace {

// Fields ID, FolderID, Name[255], datetime; 1024 records in one block of memory, one of
// them current at a time.
class TBenchRecords : public IFilterRecordSource {
 public:
  // A power of two, so the mask at 292 can wrap the record index.
  static constexpr int kCount = 1024;
  static constexpr int32_t kNameSize = 255;
  // Layout per record: ID at 0, FolderID at 4, Name at 8 for 256 bytes (255 plus terminator),
  // datetime at 264; the record size is 272.
  static constexpr int32_t kNameOffset = 8, kDateTimeOffset = kNameOffset + kNameSize + 1;
  static constexpr int32_t kRecordSize = kDateTimeOffset + 8;

  TBenchRecords() : buffer_(static_cast<size_t>(kCount) * kRecordSize, '\0') {
    static const char* const kNames[] = {"Abstract algebra", "Annual report", "abacus",
                                         "Budget 2024", "Contract", "Ab", "Zebra notes",
                                         "Meeting minutes"};
    // Fixed seed, so every run evaluates the same records.
    std::mt19937 random(11);
    for (int i = 0; i < kCount; ++i) {
      char* record = buffer_.data() + static_cast<size_t>(i) * kRecordSize;
      StoreSlot<int32_t>(record, i + 1);
      // FolderID is 0 to 9, so "FolderID=5" holds for roughly a tenth of the records.
      StoreSlot(record + 4, static_cast<int32_t>(random() % 10));
      StoreTextValue(record + kNameOffset, kNameSize + 1, kNames[random() % std::size(kNames)]);
      int32_t day = 0;
      // The years are 2023 or 2024, and days stop at 28 so that every month's date exists.
      TryEncodeDayNumber(2023 + static_cast<int>(random() % 2), 1 + static_cast<int>(random() % 12),
                         1 + static_cast<int>(random() % 28), day);
      const double stamp = JoinDateTime(day, static_cast<int32_t>(random() % kMsPerDay));
      StoreSlot(record + kDateTimeOffset, stamp);
    }
  }

  // There is no bounds check; callers keep the index in 0..kCount-1.
  void SetCurrent(int index) { current_ = buffer_.data() + static_cast<size_t>(index) * kRecordSize; }

  bool FindFilterField(std::string_view name, TFilterFieldInfo& info) override {
    struct Field {
      const char* name;
      TFieldType type;
      int32_t size;
    };
    static const Field kFields[] = {{"ID", ftAutoInc, 0}, {"FolderID", ftInteger, 0},
                                    {"Name", ftString, kNameSize}, {"datetime", ftDateTime, 0}};
    for (int i = 0; i < 4; ++i) {
      if (SameName(kFields[i].name, name)) {
        // The field index i is what FilterFieldData later receives, so kFields and kOffsets must
        // list the fields in the same order.
        info = {kFields[i].type, i, false, kFields[i].size};
        return true;
      }
    }
    return false;
  }
  const void* FilterFieldData(int index) override {
    static constexpr int32_t kOffsets[] = {0, 4, kNameOffset, kDateTimeOffset};
    return current_ + kOffsets[index];
  }
  // No field is a blob, so any blob text is empty.
  void FilterBlobText(int, std::string& text) override { text.clear(); }

 private:
  std::vector<char> buffer_;
  const char* current_ = nullptr;
};

void Evaluate(benchmark::State& state, const char* filter, double targetNs) {
  TBenchRecords records;
  TFilterParser parser(&records);
  // Parsing happens once outside the timed loop; each iteration times only one evaluation against
  // one record.
  parser.Parse(filter);
  int index = 0, passed = 0;
  for (auto _ : state) {
    records.SetCurrent(index);
    // Steps through the records in turn, e.g. after 1023 comes (1023+1) & 1023 = 0.
    index = (index + 1) & (TBenchRecords::kCount - 1);
    passed += parser.Evaluate(0);
  }
  benchmark::DoNotOptimize(passed);
  state.counters["target_ns"] = targetNs;
  // The share of evaluations that passed, with zero iterations giving 0 rather than a division by
  // zero.
  state.counters["passed_pct"] =
      state.iterations() ? 100.0 * passed / static_cast<double>(state.iterations()) : 0;
}

}  // namespace

// The third argument is each filter's target in nanoseconds, stored as a counter beside the
// measured time.
BENCHMARK_CAPTURE(Evaluate, FolderID_eq, "FolderID=5", 100)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(Evaluate, Name_like, "Name LIKE 'A%'", 300)->Unit(benchmark::kNanosecond);
// Years are only 2023 or 2024, so the YEAR test alone holds for about half the records.
BENCHMARK_CAPTURE(Evaluate, Year_and_partial, "YEAR(datetime) = 2024 AND Name = 'Ab*'", 500)
    ->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
