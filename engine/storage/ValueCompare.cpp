#include "engine/storage/ValueCompare.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/process/DatabaseError.h"

namespace davuzi {

namespace {

// One root-locale collator of a given strength. ucol_strcoll* only reads the collator,
// so one instance serves every thread.
class TRootCollator {
 public:
  explicit TRootCollator(UColAttributeValue strength) {
    collator_ = ucol_open("root", &status_);
    if (U_SUCCESS(status_)) ucol_setStrength(collator_, strength);
  }
  ~TRootCollator() {
    if (collator_) ucol_close(collator_);
  }
  TRootCollator(const TRootCollator&) = delete;
  TRootCollator& operator=(const TRootCollator&) = delete;

  const UCollator* Get() const {
    if (U_FAILURE(status_) || !collator_)
      DatabaseErrorFmt("Text collation is not available: %s", {u_errorName(status_)});
    return collator_;
  }

 private:
  UErrorCode status_ = U_ZERO_ERROR;
  UCollator* collator_ = nullptr;
};

const UCollator* RootCollator(bool caseInsensitive) {
  // Function-local statics: built once, thread-safe, freed at exit.
  static const TRootCollator tertiary(UCOL_TERTIARY);
  static const TRootCollator secondary(UCOL_SECONDARY);
  return caseInsensitive ? secondary.Get() : tertiary.Get();
}

// Printable ASCII (0x20..0x7E) through the root collator: each such character is one
// collation element, and no contraction starts with one, so two all-ASCII texts order by
// their characters' primary weights, then (case counting) their tertiary weights; the
// secondary weights of these characters are all alike. The weights are taken from the
// collator itself and checked against it once; should anything not hold, every text goes
// to the collator.
class TAsciiCollation {
 public:
  TAsciiCollation() {
    const UCollator* collator = RootCollator(false);
    uint32_t secondary0 = 0;
    for (int c = kFirst; c <= kLast; ++c) {
      const UChar unit = static_cast<UChar>(c);
      uint8_t key[64];
      const int32_t length = ucol_getSortKey(collator, &unit, 1, key, sizeof key);
      uint32_t levels[3] = {0, 0, 0};
      int level = 0, bytes = 0;
      for (int32_t i = 0; i < length && key[i] != 0; ++i) {
        if (key[i] == 1) {
          if (++level > 2) return;
          bytes = 0;
          continue;
        }
        if (++bytes > 4) return;
        levels[level] |= uint32_t{key[i]} << (8 * (4 - bytes));
      }
      if (level != 2 || levels[0] == 0 || !SingleElement(collator, unit)) return;
      if (c == kFirst) secondary0 = levels[1];
      if (levels[1] != secondary0) return;
      primary_[c - kFirst] = levels[0];
      tertiary_[c - kFirst] = levels[2];
    }
    for (bool caseInsensitive : {false, true})
      for (int a = kFirst; a <= kLast; ++a)
        for (int b = kFirst; b <= kLast; ++b) {
          const char left = static_cast<char>(a), right = static_cast<char>(b);
          UErrorCode status = U_ZERO_ERROR;
          const UCollationResult expected = ucol_strcollUTF8(RootCollator(caseInsensitive), &left, 1, &right, 1, &status);
          if (U_FAILURE(status) || Compare({&left, 1}, {&right, 1}, caseInsensitive) !=
                                       (expected == UCOL_LESS ? -1 : expected == UCOL_GREATER ? 1 : 0))
            return;
        }
    usable_ = true;
  }

  // Whether both texts are printable ASCII that this ordering serves.
  bool Serves(std::string_view left, std::string_view right) const {
    if (!usable_) return false;
    for (std::string_view text : {left, right})
      for (char c : text)
        if (static_cast<unsigned char>(c) < kFirst || static_cast<unsigned char>(c) > kLast) return false;
    return true;
  }
  // -1, 0 or 1 as the root collator orders them. REQUIRES: Serves(left, right).
  int Compare(std::string_view left, std::string_view right, bool caseInsensitive) const {
    const size_t common = std::min(left.size(), right.size());
    for (const uint32_t* weights : {primary_, tertiary_}) {
      for (size_t i = 0; i < common; ++i) {
        const uint32_t a = weights[static_cast<unsigned char>(left[i]) - kFirst];
        const uint32_t b = weights[static_cast<unsigned char>(right[i]) - kFirst];
        if (a != b) return a < b ? -1 : 1;
      }
      if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
      if (caseInsensitive) break;
    }
    return 0;
  }

 private:
  static constexpr int kFirst = 0x20, kLast = 0x7E;

  static bool SingleElement(const UCollator* collator, UChar unit) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* elements = ucol_openElements(collator, &unit, 1, &status);
    if (U_FAILURE(status)) return false;
    int count = 0;
    for (int32_t element = ucol_next(elements, &status); U_SUCCESS(status) && element != UCOL_NULLORDER;
         element = ucol_next(elements, &status))
      ++count;
    ucol_closeElements(elements);
    return U_SUCCESS(status) && count == 1;
  }

  bool usable_ = false;
  uint32_t primary_[kLast - kFirst + 1] = {};
  uint32_t tertiary_[kLast - kFirst + 1] = {};
};

const TAsciiCollation& AsciiCollation() {
  static const TAsciiCollation ascii;
  return ascii;
}

int32_t CollatorLength(std::string_view text) {
  // A database file cannot hold a text of 2 GiB, so the cut is never reached in practice.
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(text.size() < kMax ? text.size() : kMax);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Code point of the character at `text` (of `size` bytes, from Utf8CharSize); a lone byte
// that is not UTF-8 maps above the Unicode range so that it equals only itself.
uint32_t DecodeChar(const char* text, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  switch (size) {
    case 2: return (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    case 3: return (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
    case 4:
      return (bytes[0] & 0x07u) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 |
             (bytes[3] & 0x3Fu);
    default: return bytes[0] < 0x80 ? bytes[0] : 0x110000u + bytes[0];
  }
}

uint32_t UpperChar(uint32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  if (c > 0x10FFFF) return c;
  return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(c)));
}

template <typename T>
TCompareResult Order(T a, T b) {
  if (a < b) return crLess;
  if (b < a) return crGreater;
  return a == b ? crEqual : crUnordered;
}

bool ReadBoolean(const TCompareValue& value) {
  return value.Size == 2 ? ReadBooleanValue(value.Data) : LoadSlot<uint8_t>(value.Data) != 0;
}

}  // namespace

size_t Utf8CharSize(const char* text, size_t remaining) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = bytes[0];
  size_t size;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) size = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) size = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) size = 4;
  else return 1;
  if (size > remaining) return 1;
  for (size_t i = 1; i < size; ++i)
    if (!IsContinuation(bytes[i])) return 1;
  // Overlong forms, surrogates and code points above U+10FFFF.
  if ((lead == 0xE0 && bytes[1] < 0xA0) || (lead == 0xED && bytes[1] > 0x9F) ||
      (lead == 0xF0 && bytes[1] < 0x90) || (lead == 0xF4 && bytes[1] > 0x8F))
    return 1;
  return size;
}

size_t Utf8PrefixBytes(std::string_view text, size_t count) {
  size_t pos = 0;
  for (; count > 0 && pos < text.size(); --count) pos += Utf8CharSize(text.data() + pos, text.size() - pos);
  return pos;
}

int32_t StarPosition(std::string_view text) {
  const size_t star = text.find('*');
  if (star == std::string_view::npos) return -1;
  int32_t chars = 0;
  for (size_t pos = 0; pos < star; ++chars) pos += Utf8CharSize(text.data() + pos, star - pos);
  return chars;
}

int CompareTexts(std::string_view left, std::string_view right, bool caseInsensitive,
                 int32_t partialLength) {
  if (partialLength >= 0) {
    const auto count = static_cast<size_t>(partialLength);
    left = left.substr(0, Utf8PrefixBytes(left, count));
    right = right.substr(0, Utf8PrefixBytes(right, count));
  }
  if (left == right) return 0;  // identical bytes collate equal at any strength
  const TAsciiCollation& ascii = AsciiCollation();
  if (ascii.Serves(left, right)) return ascii.Compare(left, right, caseInsensitive);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(RootCollator(caseInsensitive), left.data(), CollatorLength(left),
                       right.data(), CollatorLength(right), &status);
  if (U_FAILURE(status)) DatabaseErrorFmt("Text collation failed: %s", {u_errorName(status)});
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

bool MatchLike(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  const size_t textSize = text.size(), patternSize = pattern.size();
  size_t t = 0, p = 0;
  // The last % seen: where the pattern resumes after it, and where the text resumes.
  size_t starPattern = std::string_view::npos, starText = 0;
  while (t < textSize) {
    if (p < patternSize && pattern[p] == '%') {
      starPattern = ++p;
      starText = t;
      continue;
    }
    const auto textByte = static_cast<unsigned char>(text[t]);
    if (p < patternSize && textByte < 0x80 && static_cast<unsigned char>(pattern[p]) < 0x80) {
      // Both ASCII: the common case, without decoding.
      const auto patternByte = static_cast<unsigned char>(pattern[p]);
      if (patternByte == '_' || patternByte == textByte ||
          (caseInsensitive && UpperChar(textByte) == UpperChar(patternByte))) {
        ++p;
        ++t;
        continue;
      }
    } else if (p < patternSize) {
      const size_t textChar = Utf8CharSize(text.data() + t, textSize - t);
      const size_t patternChar = Utf8CharSize(pattern.data() + p, patternSize - p);
      bool same = pattern[p] == '_';
      if (!same) {
        uint32_t a = DecodeChar(pattern.data() + p, patternChar);
        uint32_t b = DecodeChar(text.data() + t, textChar);
        if (caseInsensitive) {
          a = UpperChar(a);
          b = UpperChar(b);
        }
        same = a == b;
      }
      if (same) {
        p += patternChar;
        t += textChar;
        continue;
      }
    }
    if (starPattern == std::string_view::npos) return false;
    // Let the last % take one more character and retry the rest of the pattern there.
    starText += Utf8CharSize(text.data() + starText, textSize - starText);
    t = starText;
    p = starPattern;
  }
  while (p < patternSize && pattern[p] == '%') ++p;
  return p == patternSize;
}

TCompareResult CompareValues(const TCompareValue& left, const TCompareValue& right,
                             bool caseInsensitive, int32_t partialLength) {
  const int leftType = left.Type, rightType = right.Type;
  if (IsTextType(leftType) && IsTextType(rightType)) {
    const int order = CompareTexts(
        std::string_view(static_cast<const char*>(left.Data), left.Size),
        std::string_view(static_cast<const char*>(right.Data), right.Size), caseInsensitive,
        partialLength);
    return order < 0 ? crLess : order > 0 ? crGreater : crEqual;
  }
  if (IsNumericType(leftType) && IsNumericType(rightType)) {
    if (IsIntegerType(leftType) && IsIntegerType(rightType))
      return Order(ReadIntegerValue(leftType, left.Data), ReadIntegerValue(rightType, right.Data));
    return Order(ReadNumberValue(leftType, left.Data), ReadNumberValue(rightType, right.Data));
  }
  if (IsTemporalType(leftType) && IsTemporalType(rightType)) {
    if (leftType == rightType && leftType != ftDateTime)
      return Order(LoadSlot<int32_t>(left.Data), LoadSlot<int32_t>(right.Data));
    return Order(ReadTemporalMs(leftType, left.Data), ReadTemporalMs(rightType, right.Data));
  }
  if (leftType == ftBoolean && rightType == ftBoolean)
    return Order(ReadBoolean(left), ReadBoolean(right));
  DatabaseError("Type mismatch in expression");
}

}  // namespace davuzi
