// Parses arbitrary text as a filter expression over a fixed record with a field of every
// kind, and evaluates it when the parse succeeds. Bad input must end in an engine error,
// never in a crash, a hang, a leak or an out-of-bounds access. The first byte picks the
// filter options (bits 0 and 1) and the record (bits 2 and 3): the sample values, the
// smallest or the largest values of every type, or no current record.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/access/FilterParser.h"
#include "engine/process/DatabaseError.h"
#include "tests/support/FilterTestRecord.h"

using namespace davuzi;

namespace {

test::TFilterTestRecord* MakeRecord(int variant) {
  auto* record = new test::TFilterTestRecord();
  test::FillSampleRecord(*record);
  if (variant == 1 || variant == 2) {
    const bool largest = variant == 2;
    auto pick = [&](auto type) {
      using T = decltype(type);
      return largest ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
    };
    record->Set("Age", pick(int32_t{}));
    record->Set("Small", pick(int16_t{}));
    record->Set("Count", pick(uint16_t{}));
    record->Set("Big", pick(int64_t{}));
    record->Set("ID", pick(int32_t{}));
    record->Set("Price", largest ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN());
    record->Set("Amount", pick(double{}));
    record->Set<uint16_t>("Active", largest ? 0xFFFF : 0);
    record->Set("Born", pick(int32_t{}));
    record->Set("Alarm", pick(int32_t{}));
    record->Set("Stamp", largest ? std::numeric_limits<double>::max()
                                 : -std::numeric_limits<double>::infinity());
    record->SetText("Name", std::string(30, largest ? '\xFF' : '%'));
    record->SetText("Note", largest ? std::string(3000, '\xC3') : std::string());
  }
  record->SetHasRecord(variant != 3);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TFilterTestRecord* const records[4] = {MakeRecord(0), MakeRecord(1),
                                                      MakeRecord(2), MakeRecord(3)};
  if (size == 0) return 0;
  const uint8_t options = data[0] & (foCaseInsensitive | foNoPartialCompare);
  test::TFilterTestRecord* record = records[(data[0] >> 2) & 3];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TFilterParser parser(record);
  try {
    parser.Parse(text);
  } catch (const EDatabaseError&) {
    return 0;
  }
  try {
    parser.Evaluate(options);
    parser.Evaluate(options ^ foCaseInsensitive);
  } catch (const EDatabaseError&) {
  }
  return 0;
}
