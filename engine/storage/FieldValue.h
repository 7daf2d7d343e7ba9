// Typed values in a record slot, read and written in one place: the table layer, index keys,
// filters, the shell and the cursor's fields take values out of slots and put them in here,
// so every reader agrees on the slot layout:
//   string class   declared size + 1 bytes: UTF-8 text, a NUL after it, zeros to the end
//   smallint int16 | word uint16 | boolean uint16, non-zero is true
//   integer, auto-increment int32 | date int32 day number | time int32 milliseconds of the day
//   float, currency double | date-time double (day number x 86,400,000 + ms) | largeint int64
// Values are in host byte order (little-endian, as the file) and need no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/storage/FieldType.h"

namespace davuzi {

template <typename T>
T LoadSlot(const void* slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

template <typename T>
void StoreSlot(void* slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}

// ---- Reading ----
// Exact integers of the integer types (small integer, integer, word, auto-increment,
// 64-bit integer); other types read as 0.
inline int64_t ReadIntegerValue(int type, const void* slot) {
  switch (type) {
    case ftSmallint: return LoadSlot<int16_t>(slot);
    case ftWord: return LoadSlot<uint16_t>(slot);
    case ftInteger: case ftAutoInc: return LoadSlot<int32_t>(slot);
    case ftLargeint: return LoadSlot<int64_t>(slot);
    default: return 0;
  }
}
// Any numeric type (integers, float, currency) as a double.
inline double ReadNumberValue(int type, const void* slot) {
  if (type == ftFloat || type == ftCurrency) return LoadSlot<double>(slot);
  return static_cast<double>(ReadIntegerValue(type, slot));
}
// Date-time milliseconds of a date (its midnight), a time (on day 0) or a date-time; other
// types read as 0.
inline double ReadTemporalMs(int type, const void* slot) {
  switch (type) {
    case ftDate: return static_cast<double>(int64_t{LoadSlot<int32_t>(slot)} * 86'400'000);
    case ftTime: return LoadSlot<int32_t>(slot);
    case ftDateTime: return LoadSlot<double>(slot);
    default: return 0;
  }
}
inline bool ReadBooleanValue(const void* slot) { return LoadSlot<uint16_t>(slot) != 0; }

// The text of a string slot: its bytes before the first NUL within `size` bytes.
inline std::string_view ReadTextValue(const void* slot, size_t size) {
  const auto* text = static_cast<const char*>(slot);
  const void* nul = std::memchr(text, 0, size);
  return {text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size};
}

// The value in words, for messages: integers in decimal, floats with 15 significant digits,
// booleans "True" / "False", dates and times in ISO form. A text type gives its `size`
// bytes as they are; a type without a text form gives "".
std::string ValueText(int type, const void* data, size_t size);

// ---- Writing ----
// Bytes of the longest prefix of `text` that fits `maxBytes` without splitting a UTF-8
// character (a byte that does not start a well-formed sequence counts as one character).
size_t Utf8FitBytes(std::string_view text, size_t maxBytes);
// Puts `text` into a string slot of `size` bytes (> 0): cut to size - 1 bytes on a
// character boundary, zeros after it. Returns the bytes of text kept. `text` may lie in
// the slot itself.
size_t StoreTextValue(void* slot, size_t size, std::string_view text);
// The values an integer type holds; false for any other type.
bool IntegerRange(int type, int64_t& min, int64_t& max);
// Stores `value` in the slot of an integer type; false, writing nothing, when the type is
// no integer type or the value lies outside its range.
bool StoreIntegerValue(int type, void* slot, int64_t value);
inline void StoreBooleanValue(void* slot, bool value) { StoreSlot<uint16_t>(slot, value ? 1 : 0); }

}  // namespace davuzi
