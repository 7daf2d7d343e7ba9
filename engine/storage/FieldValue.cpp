/*
 * Turns slot values into message text, and writes text and integers into slots within the limits
 * of their types. Text is cut on a UTF-8 boundary, and integers outside their type's range are
 * refused.
 */
#include "engine/storage/FieldValue.h"

#include <algorithm>
#include <cstdio>

#include "engine/storage/DateValue.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

std::string ValueText(int type, const void* data, size_t size) {
  // Text types are tested before the null check, so a text type with size 0 gives "" without
  // reading data. A non-zero size returns all `size` bytes, trailing zeros included.
  if (IsTextType(type)) return size > 0 ? std::string(static_cast<const char*>(data), size) : std::string();
  if (data == nullptr) return "";
  if (IsIntegerType(type)) return std::to_string(ReadIntegerValue(type, data));
  switch (type) {
    case ftBoolean: return ReadBooleanValue(data) ? "True" : "False";
    case ftFloat: case ftCurrency: {
      char text[64];
      // %.15g keeps 15 significant digits, so 0.1 prints as "0.1" rather than its full binary
      // expansion.
      std::snprintf(text, sizeof text, "%.15g", LoadSlot<double>(data));
      return text;
    }
    case ftDate: return FormatIsoDate(LoadSlot<int32_t>(data));
    case ftTime: return FormatIsoTime(LoadSlot<int32_t>(data));
    case ftDateTime: return FormatIsoDateTime(LoadSlot<double>(data));
    default: return "";
  }
}

size_t Utf8FitBytes(std::string_view text, size_t maxBytes) {
  // Every byte belongs to exactly one character, so a text that fits keeps all of them.
  if (text.size() <= maxBytes) return text.size();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = Utf8CharSize(text.data() + pos, text.size() - pos);
    // With maxBytes 4 and "aé€" (1 + 2 + 3 bytes), the loop stops at pos 3, because the euro sign
    // would end at byte 6.
    if (pos + next > maxBytes) break;
    pos += next;
  }
  return pos;
}

size_t StoreTextValue(void* slot, size_t size, std::string_view text) {
  if (size == 0) return 0;
  auto* bytes = static_cast<char*>(slot);
  const size_t fit = Utf8FitBytes(text, size - 1);
  // memmove: the text may be the slot's own.
  if (fit > 0 && text.data() != bytes) std::memmove(bytes, text.data(), fit);
  // Zeroes everything from the cut to the end, which also writes the NUL: a 5-byte slot given
  // "abcdef" keeps "abcd" and one zero.
  std::memset(bytes + fit, 0, size - fit);
  return fit;
}

bool IntegerRange(int type, int64_t& min, int64_t& max) {
  switch (type) {
    case ftSmallint: min = INT16_MIN, max = INT16_MAX; return true;
    case ftWord: min = 0, max = UINT16_MAX; return true;
    case ftInteger: case ftAutoInc: min = INT32_MIN, max = INT32_MAX; return true;
    case ftLargeint: min = INT64_MIN, max = INT64_MAX; return true;
    default: return false;
  }
}

bool StoreIntegerValue(int type, void* slot, int64_t value) {
  int64_t min = 0, max = 0;
  if (!IntegerRange(type, min, max) || value < min || value > max) return false;
  switch (type) {
    case ftSmallint: StoreSlot(slot, static_cast<int16_t>(value)); break;
    case ftWord: StoreSlot(slot, static_cast<uint16_t>(value)); break;
    case ftLargeint: StoreSlot(slot, value); break;
    // Only integer and auto-increment reach this case, because IntegerRange admits no other types;
    // both are stored as 32-bit values.
    default: StoreSlot(slot, static_cast<int32_t>(value)); break;
  }
  return true;
}

}  // namespace davuzi
