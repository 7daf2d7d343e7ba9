// The one comparison of typed values that filters and index keys share: numbers by value,
// dates and times by their counts, texts (UTF-8) by a language-neutral collation that does
// not change with the user's locale, so index chains on disk keep their order everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/storage/FieldType.h"
#include "engine/storage/FieldValue.h"

namespace davuzi {

// Type classes.
// Exact integers: small integer, integer, word, auto-increment, 64-bit integer.
constexpr bool IsIntegerType(int type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
         type == ftLargeint;
}
constexpr bool IsNumericType(int type) {
  return IsIntegerType(type) || type == ftFloat || type == ftCurrency;
}
constexpr bool IsTemporalType(int type) {
  return type == ftDate || type == ftTime || type == ftDateTime;
}
// Texts: the string class and the blob kinds (a blob is handed over as its text).
constexpr bool IsTextType(int type) { return IsStringType(type) || IsBlobType(type); }

// A value in the evaluator's layout, which is the record slot's layout except for booleans.
//   texts: Size bytes of UTF-8 at Data (no NUL needed)
//   booleans: Size 1 = one byte (evaluator), Size 2 = 16-bit record slot; non-zero is true
//   small integer / word 16-bit, integer / auto-increment / date / time 32-bit,
//   64-bit integer 64-bit, float / currency / date-time IEEE double; Size unused.
// Data need not be aligned.
struct TCompareValue {
  int Type = ftUnknown;
  const void* Data = nullptr;
  size_t Size = 0;
};

enum TCompareResult : int8_t { crLess = -1, crEqual = 0, crGreater = 1, crUnordered = 2 };

// Compares two values, each read with its own type's layout:
//  - integer with integer exactly; any other pair of numbers as doubles;
//  - temporal values of the same type by their counts; mixed ones as date-time milliseconds
//    (a date at its midnight, a time on day 0);
//  - booleans false < true;
//  - texts by the collation, ignoring case when asked; partialLength >= 0 compares only the
//    first partialLength characters of both texts.
// crUnordered when a NaN takes part. Values of different classes raise EDatabaseError.
TCompareResult CompareValues(const TCompareValue& left, const TCompareValue& right,
                             bool caseInsensitive = false, int32_t partialLength = -1);
inline bool ValuesEqual(const TCompareValue& left, const TCompareValue& right,
                        bool caseInsensitive = false, int32_t partialLength = -1) {
  return CompareValues(left, right, caseInsensitive, partialLength) == crEqual;
}
inline bool ValueLess(const TCompareValue& left, const TCompareValue& right,
                      bool caseInsensitive = false, int32_t partialLength = -1) {
  return CompareValues(left, right, caseInsensitive, partialLength) == crLess;
}

// Text comparison with the root-locale ICU collator: tertiary strength, secondary when case
// is ignored. Returns <0, 0 or >0. The collators are built once per process and shared by
// all threads. Raises EDatabaseError when ICU has no collation data.
int CompareTexts(std::string_view left, std::string_view right, bool caseInsensitive,
                 int32_t partialLength = -1);

// Whether all of `text` matches `pattern`, where % matches any run of characters (also an
// empty one) and _ exactly one character; no escape character. With caseInsensitive the
// characters are compared after simple upper-casing. Iterative with one backtrack point:
// at most about len(text) steps per % of the pattern, and no recursion.
bool MatchLike(std::string_view text, std::string_view pattern, bool caseInsensitive);

// Number of characters before the first '*' of a text, or -1 when it has none: the
// partial length of a key or constant such as 'Ab*'.
int32_t StarPosition(std::string_view text);

// UTF-8 helpers. A byte that does not start a well-formed sequence counts as one character.
// Bytes the character at `text` takes (1..4), never more than `remaining` (> 0).
size_t Utf8CharSize(const char* text, size_t remaining);
// Bytes taken by the first `count` characters (all of the text when it is shorter).
size_t Utf8PrefixBytes(std::string_view text, size_t count);

}  // namespace davuzi
