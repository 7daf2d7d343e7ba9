// Parses arbitrary text as a filter expression over a fixed record with a field of every
// kind, and evaluates it when the parse succeeds. Bad input must end in an engine error,
// never in a crash, a hang, a leak or an out-of-bounds access. The first byte picks the
// filter options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/access/FilterParser.h"
#include "engine/process/DatabaseError.h"
#include "tests/support/FilterTestRecord.h"

using namespace davuzi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TFilterTestRecord* record = [] {
    auto* sample = new test::TFilterTestRecord();
    test::FillSampleRecord(*sample);
    return sample;
  }();
  if (size == 0) return 0;
  const uint8_t options = data[0] & (foCaseInsensitive | foNoPartialCompare);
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
