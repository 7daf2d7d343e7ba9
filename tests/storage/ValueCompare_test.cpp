// The shared comparison of typed values: numbers, dates and times, booleans, texts by the
// root collation (whatever the process locale), LIKE patterns and the UTF-8 helpers.
#include "engine/storage/ValueCompare.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DateValue.h"

namespace davuzi {
namespace {

// A value with its own bytes, laid out as its type says.
struct Typed {
  int type;
  std::string bytes;

  template <typename T>
  static Typed Of(int type, T value) {
    // The string is sized to the C++ type, so the value's length always equals sizeof value. For
    // example, Int(5) gives four bytes and Large gives eight.
    Typed t{type, std::string(sizeof value, '\0')};
    // Copies the host representation of the value byte for byte, so the tests see the same layout
    // the engine reads from a record buffer.
    std::memcpy(t.bytes.data(), &value, sizeof value);
    return t;
  }
  // The bytes are the text itself, with no terminating NUL. The type can be overridden, as
  // DifferentClassesRaise does for raw ftBCD bytes.
  static Typed Text(const std::string& text, int type = ftString) { return {type, text}; }
  // Borrows a pointer into bytes, so the Typed must outlive every comparison made through the
  // returned value.
  TCompareValue Ref() const { return {type, bytes.data(), bytes.size()}; }
};

Typed Small(int16_t v) { return Typed::Of(ftSmallint, v); }
Typed Word(uint16_t v) { return Typed::Of(ftWord, v); }
Typed Int(int32_t v) { return Typed::Of(ftInteger, v); }
Typed AutoInc(int32_t v) { return Typed::Of(ftAutoInc, v); }
Typed Large(int64_t v) { return Typed::Of(ftLargeint, v); }
Typed Float(double v) { return Typed::Of(ftFloat, v); }
Typed Currency(double v) { return Typed::Of(ftCurrency, v); }
// Dates are a signed count of days, while times are milliseconds in an int32. ReadTemporalMs turns
// both into milliseconds, so they can be ordered against each other.
Typed Date(int32_t day) { return Typed::Of(ftDate, day); }
Typed Time(int32_t ms) { return Typed::Of(ftTime, ms); }
// Date-times are held as a double, so a NaN can be built and must come out unordered.
Typed DateTime(double ms) { return Typed::Of(ftDateTime, ms); }
// Bool1 and Bool2 share ftBoolean but differ in size, so the comparison must take the boolean's
// width from the value's length.
Typed Bool1(uint8_t v) { return Typed::Of(ftBoolean, v); }
Typed Bool2(uint16_t v) { return Typed::Of(ftBoolean, v); }

struct OrderCase {
  const char* name;
  Typed left, right;
  TCompareResult expected;
};

// Checks that the three entry points agree. ValuesEqual holds only for crEqual and ValueLess only
// for crLess, so a crUnordered case must make both of them false.
void CheckOrders(const OrderCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const OrderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareValues(c.left.Ref(), c.right.Ref()), c.expected);
    EXPECT_EQ(ValuesEqual(c.left.Ref(), c.right.Ref()), c.expected == crEqual);
    EXPECT_EQ(ValueLess(c.left.Ref(), c.right.Ref()), c.expected == crLess);
  }
}

TEST(ValueCompareTest, NumbersCompareByValueEachInItsOwnLayout) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2^53 is where doubles stop holding every integer. Converting big + 1 and big to double would
  // make them equal, so the crGreater case proves 64-bit values are compared exactly.
  const int64_t big = int64_t{1} << 53;
  const OrderCase cases[] = {
      {"small -1 < word 65535", Small(-1), Word(65535), crLess},
      {"word 65535 > integer 65534", Word(65535), Int(65534), crGreater},
      {"integer = auto-increment", Int(7), AutoInc(7), crEqual},
      {"integer = float of same value", Int(5), Float(5.0), crEqual},
      {"integer < float just above", Int(5), Float(5.5), crLess},
      {"currency < small", Currency(1.5), Small(2), crLess},
      {"64-bit exact above 2^53", Large(big + 1), Large(big), crGreater},
      {"64-bit max > -1", Large(std::numeric_limits<int64_t>::max()), Int(-1), crGreater},
      {"64-bit min < small", Large(std::numeric_limits<int64_t>::min()), Small(-32768), crLess},
      {"negative zero = zero", Float(-0.0), Int(0), crEqual},
      {"NaN is unordered", Float(nan), Float(1), crUnordered},
      {"NaN against itself", Currency(nan), Currency(nan), crUnordered},
  };
  CheckOrders(cases, std::size(cases));
}

TEST(ValueCompareTest, TemporalValuesCompareByTheirCounts) {
  // Midnight of day 100 as a date-time count. The cases expect Date(100) to equal it and day100 +
  // 1 to be later on that same day.
  const double day100 = JoinDateTime(100, 0);
  const OrderCase cases[] = {
      {"date < date", Date(99), Date(100), crLess},
      {"negative date", Date(-5), Date(0), crLess},
      {"time > time", Time(5000), Time(4000), crGreater},
      {"date = its midnight", Date(100), DateTime(day100), crEqual},
      {"date < later date-time that day", Date(100), DateTime(day100 + 1), crLess},
      {"date-time > date", DateTime(day100 + 1), Date(100), crGreater},
      {"date-time = date-time", DateTime(day100), DateTime(day100), crEqual},
      {"time on day 0 after date 0", Date(0), Time(1000), crLess},
      {"time on day 0 before date 1", Time(kMsPerDay - 1), Date(1), crLess},
      {"time = date-time on day 0", Time(1000), DateTime(1000), crEqual},
      {"date-time NaN", DateTime(std::nan("")), Date(1), crUnordered},
  };
  CheckOrders(cases, std::size(cases));
}

// Any nonzero bit in the 16-bit slot counts as true. That is why 0x0100 equals a one-byte 1 and
// 0xFFFF equals 1.
TEST(ValueCompareTest, BooleansReadOneByteOrASixteenBitSlot) {
  const OrderCase cases[] = {
      {"false < true", Bool1(0), Bool1(1), crLess},
      {"slot 0x0100 is true", Bool2(0x0100), Bool1(1), crEqual},
      {"slot 0xFFFF = slot 1", Bool2(0xFFFF), Bool2(1), crEqual},
      {"true > false slot", Bool1(1), Bool2(0), crGreater},
  };
  CheckOrders(cases, std::size(cases));
}

// Each pair mixes two classes (number, text, date/time, boolean, BCD). A date against an integer
// raises too, even though both are counts; ftBCD raises even against an integer.
TEST(ValueCompareTest, DifferentClassesRaise) {
  const std::pair<Typed, Typed> cases[] = {
      {Int(1), Typed::Text("1")},  {Bool1(1), Int(1)},   {Date(1), Int(1)},
      {Typed::Text("x"), Date(1)}, {Time(1), Bool1(1)},  {Typed{ftBCD, "12345678"}, Int(1)},
  };
  for (const auto& [left, right] : cases)
    EXPECT_THROW(CompareValues(left.Ref(), right.Ref()), EDatabaseError);
}

struct TextCase {
  const char* left;
  const char* right;
  bool caseInsensitive;
  // -1 compares whole texts. Otherwise it is the number of leading characters compared, as
  // StarPosition gives for a pattern such as 'Ab*'. Zero makes any pair equal.
  int32_t partial;
  int expected;  // sign
};

// Orders that the root collation fixes; some differ from byte order and from the order of
// particular languages (Swedish sorts ä after z).
const TextCase kTextCases[] = {
    {"a", "B", false, -1, -1},          // not byte order ('B' < 'a')
    {"ab", "AB", false, -1, -1},        // case decides last: lower before upper
    {"ab", "AB", true, -1, 0},
    {"Straße", "STRASSE", true, -1, 1}, // ß is not ss at secondary strength, sorts after
    {"é", "e", true, -1, 1},            // accents count even without case
    {"É", "é", true, -1, 0},
    {"ä", "z", false, -1, -1},
    {"å", "z", false, -1, -1},
    {"ö", "o", false, -1, 1},
    {"Zebra", "apple", false, -1, 1},
    {"10", "9", false, -1, -1},
    {"", "a", false, -1, -1},
    {"", "", false, -1, 0},
    {"Abc", "Ab", false, 2, 0},         // 'Ab*' against Abc
    {"Ab", "Ab", false, 2, 0},
    {"A", "Ab", false, 2, -1},          // shorter text than the prefix
    {"abc", "AB", true, 2, 0},
    {"abc", "AB", false, 2, -1},
    {"Äbc", "Äb", false, 2, 0},         // characters, not bytes
    {"Äbc", "Äx", false, 1, 0},
    {"xyz", "", false, 0, 0},           // '*' matches everything
    {"Abc", "Ab", false, 3, 1},
};

// Folds every case into one '<', '>' or '=' character, so a child process can print its results as
// a single string the parent compares against its own.
std::string TextOrderReport() {
  std::string report;
  for (const auto& c : kTextCases) {
    // Only the sign is kept, so collators that return other magnitudes still give the same report.
    const int order = CompareTexts(c.left, c.right, c.caseInsensitive, c.partial);
    report += order < 0 ? '<' : order > 0 ? '>' : '=';
  }
  return report;
}

void CheckTextCases() {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right + (c.caseInsensitive ? " ci" : "") +
                 " p=" + std::to_string(c.partial));
    const int order = CompareTexts(c.left, c.right, c.caseInsensitive, c.partial);
    // Normalises the result to -1, 0 or 1 before comparing, because CompareTexts only promises a
    // sign.
    EXPECT_EQ((order > 0) - (order < 0), c.expected);
    const int reverse = CompareTexts(c.right, c.left, c.caseInsensitive, c.partial);
    // The reversed call must give the opposite sign, which catches a comparison that is not
    // antisymmetric.
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected);
    const TCompareValue left{ftString, c.left, std::strlen(c.left)};
    // ftString against ftMemo must compare as one text class. The cast in the expectation relies
    // on crLess, crEqual and crGreater being -1, 0 and 1.
    const TCompareValue right{ftMemo, c.right, std::strlen(c.right)};
    EXPECT_EQ(CompareValues(left, right, c.caseInsensitive, c.partial),
              static_cast<TCompareResult>(c.expected));
  }
}

TEST(ValueCompareTest, TextsFollowTheRootCollationUnderEveryProcessLocale) {
  for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
    SCOPED_TRACE(locale);
    // A locale the system lacks is skipped rather than failed, so the test still runs on minimal
    // images.
    if (!std::setlocale(LC_ALL, locale)) continue;
    CheckTextCases();
  }
  // Restores "C" so the tests that follow do not inherit whichever locale ran last.
  std::setlocale(LC_ALL, "C");
}

// Texts of printable ASCII are ordered without the collator; held against the collator
// itself over texts made to meet every kind of character: punctuation, digits, spaces,
// both cases of a letter, prefixes and equal texts but for case.
TEST(ValueCompareTest, AsciiTextsOrderExactlyAsTheRootCollator) {
  // Both opens share one status. An ICU failure from the first open stays set, so the single check
  // covers both collators.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, void (*)(UCollator*)> tertiary(ucol_open("root", &status), ucol_close);
  std::unique_ptr<UCollator, void (*)(UCollator*)> secondary(ucol_open("root", &status), ucol_close);
  ASSERT_TRUE(U_SUCCESS(status));
  // Tertiary strength tells case apart and serves the case-sensitive comparisons.
  ucol_setStrength(tertiary.get(), UCOL_TERTIARY);
  // Secondary strength ignores case but keeps accents, matching what the caseInsensitive flag
  // expects.
  ucol_setStrength(secondary.get(), UCOL_SECONDARY);
  auto collate = [&](const std::string& a, const std::string& b, bool caseInsensitive) {
    UErrorCode error = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(caseInsensitive ? secondary.get() : tertiary.get(), a.data(),
                                                static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error));
    // Maps the ICU result to -1, 0 or 1 so it can be set against the normalised sign of
    // CompareTexts.
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  };
  std::string printable;
  // The loop covers every printable ASCII character from space to '~'. It stops when c reaches
  // 0x7F, so char never wraps.
  for (char c = 0x20; c <= 0x7E; ++c) printable += c;
  // The smaller alphabets make equal characters, case pairs and neighbouring punctuation meet far
  // more often than the full printable set would.
  const std::string alphabets[] = {printable, "aAbB", "aA1 -_.", "xX.,;:!?'\"()[]{}@*/\\&#%`^+<=>|~$", "09 Zz"};
  // A fixed seed makes every run draw the same texts, so a failing pair can be reproduced.
  std::mt19937 rng(2024);
  int differ = 0;
  for (int round = 0; round < 60000; ++round) {
    // The alphabet cycles with round % 5 and the shape of b with round % 4. Since 5 and 4 share no
    // factor, all twenty combinations occur.
    const std::string& alphabet = alphabets[round % std::size(alphabets)];
    auto text = [&] {
      // Texts are 0 to 8 characters long, so empty texts are drawn as well.
      std::string t(rng() % 9, ' ');
      for (char& c : t) c = alphabet[rng() % alphabet.size()];
      return t;
    };
    std::string a = text(), b = text();
    switch (round % 4) {
      // Any prefix of a, including the empty text and a itself.
      case 1: b = a.substr(0, rng() % (a.size() + 1)); break;  // a prefix
      case 2:                                                  // the same text, case flipped here and there
        b = a;
        for (char& c : b)
          if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c = static_cast<char>(c ^ 0x20);
        break;
      // b extends a, which tests that a prefix sorts before its extension.
      case 3: b = a + text(); break;
      default: break;
    }
    for (bool caseInsensitive : {false, true}) {
      const int expected = collate(a, b, caseInsensitive);
      const int order = CompareTexts(a, b, caseInsensitive, -1);
      // ASSERT stops at the first mismatch and prints the pair, so one bad rule does not flood the
      // log.
      ASSERT_EQ((order > 0) - (order < 0), expected) << "'" << a << "' vs '" << b << "'" << (caseInsensitive ? " ci" : "");
      differ += expected != 0;
    }
  }
  // 60000 rounds give 120000 comparisons. Requiring more than half to be unequal guards against
  // draws that are mostly trivially equal.
  EXPECT_GT(differ, 60000);
}

// Run by the test below in a child process whose environment names a Swedish locale.
TEST(ValueCompareLocaleTest, ChildReport) {
  // The child test is skipped unless the parent set the variable, so a normal run does nothing
  // here.
  if (!std::getenv("FOLIVO_COLLATION_CHILD")) GTEST_SKIP() << "only run as a child";
  // The collator the user's locale would give, to show the environment took effect.
  UErrorCode status = U_ZERO_ERROR;
  // A null locale opens the collator of the process default locale, which ICU took from the
  // environment the parent set.
  UCollator* localeCollator = ucol_open(nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Lengths of -1 mark NUL-terminated strings. The parent expects 1 here, meaning UCOL_GREATER: ä
  // after z.
  const UCollationResult localeOrder = ucol_strcollUTF8(localeCollator, "ä", -1, "z", -1, &status);
  ucol_close(localeCollator);
  // Prints KEY=value lines that LineValue picks out of the captured output.
  std::printf("DEFAULT=%s\nLOCALE_ORDER=%d\nREPORT=%s\n", uloc_getDefault(),
              static_cast<int>(localeOrder), TextOrderReport().c_str());
}

// Finds the first "key=", and the value runs to the next newline. If no newline follows, find
// returns npos and substr takes the rest of the output.
std::string LineValue(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  // A readable marker makes a missing line show up plainly in the failure message.
  if (at == std::string::npos) return "(missing)";
  const size_t start = at + key.size() + 1;
  return output.substr(start, output.find('\n', start) - start);
}

TEST(ValueCompareLocaleTest, TextOrderIsTheSameUnderAnotherLocale) {
  char exe[4096];
  // readlink writes no terminator, so one byte is kept free for the NUL written below.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  // Re-runs this same test binary with a Swedish locale and the child variable, filtered to the
  // child test alone. The path is single-quoted for the shell, and stderr is merged into the
  // capture.
  const std::string command = "LANG=sv_SE.UTF-8 LC_ALL=sv_SE.UTF-8 FOLIVO_COLLATION_CHILD=1 '" +
                              std::string(exe) +
                              "' --gtest_filter=ValueCompareLocaleTest.ChildReport 2>&1";
  // pclose is the deleter, so the child is waited for when the pipe goes out of scope.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);

  // The child really ran with a Swedish default, whose own collation puts ä after z ...
  EXPECT_EQ(LineValue(output, "DEFAULT").substr(0, 2), "sv") << output;
  // Proves the locale really reached ICU; otherwise the REPORT check below would prove nothing.
  EXPECT_EQ(LineValue(output, "LOCALE_ORDER"), "1") << output;
  // ... and the engine's comparison still gives the root order, the same as here.
  EXPECT_EQ(LineValue(output, "REPORT"), TextOrderReport()) << output;
}

TEST(ValueCompareTest, PartialComparisonNeverReadsPastEitherText) {
  // Texts without a terminating NUL, each in a buffer of exactly its size.
  const std::string left = "Abcdef", right = "Ab";
  // Each buffer holds exactly the text's bytes, so any read past its end leaves the allocation,
  // where a memory checker would flag it.
  auto leftBuffer = std::make_unique<char[]>(left.size());
  auto rightBuffer = std::make_unique<char[]>(right.size());
  std::memcpy(leftBuffer.get(), left.data(), left.size());
  std::memcpy(rightBuffer.get(), right.data(), right.size());
  const TCompareValue a{ftString, leftBuffer.get(), left.size()};
  const TCompareValue b{ftString, rightBuffer.get(), right.size()};
  // With two characters both texts start "Ab", so they are equal.
  EXPECT_EQ(CompareValues(a, b, false, 2), crEqual);
  // A prefix longer than both texts compares them whole, and "Abcdef" > "Ab".
  EXPECT_EQ(CompareValues(a, b, false, 1000), crGreater);
  EXPECT_EQ(CompareValues(b, a, true, 1000), crLess);
  // A multi-byte character cut short at the end of the buffer.
  const char cut[] = {'A', '\xC3'};
  const TCompareValue c{ftString, cut, sizeof cut};
  // Asking for 5 characters of a 2-byte buffer must stop at its end and still find the value equal
  // to itself.
  EXPECT_EQ(CompareValues(c, c, false, 5), crEqual);
  // Only the first character is compared, 'A' against 'A', so the broken tail is never reached.
  EXPECT_EQ(CompareValues(c, b, false, 1), crEqual);
}

// StarPosition counts characters before the first '*', giving -1 when there is none. So "a*b*"
// gives 1 and "日本*" gives 2, not 6 bytes.
TEST(ValueCompareTest, StarPositionCountsCharacters) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {{"Ab*", 2}, {"*", 0}, {"a*b*", 1}, {"abc", -1}, {"", -1}, {"Äb*", 2},
                        {"日本*", 2}};
  for (const auto& c : cases) EXPECT_EQ(StarPosition(c.text), c.expected) << c.text;
}

TEST(ValueCompareTest, Utf8CharactersAreCountedSafely) {
  struct Case {
    std::string text;
    size_t chars;       // Utf8PrefixBytes(text, chars)
    size_t bytes;
    size_t firstSize;   // Utf8CharSize of the first character
  };
  const Case cases[] = {
      {"abc", 2, 2, 1},
      {"Äb", 1, 2, 2},
      {"€x", 1, 3, 3},
      {"😀x", 1, 4, 4},
      {"😀", 5, 4, 4},
      {std::string("\xC3"), 1, 1, 1},          // cut short
      {std::string("\xE2\x82"), 1, 1, 1},      // cut short
      {std::string("\x80\x80"), 1, 1, 1},      // stray continuation bytes
      {std::string("\xC0\xAF"), 1, 1, 1},      // overlong
      {std::string("\xED\xA0\x80"), 1, 1, 1},  // surrogate
      {std::string("\xF4\x90\x80\x80"), 1, 1, 1},  // above U+10FFFF
      {std::string("\xFF"), 1, 1, 1},
      {"", 3, 0, 0},
  };
  // Each malformed sequence counts as one character of one byte, so counting always moves forward
  // by at least one byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Asking for more characters than the text holds stops at its end. For example, 5 characters
    // of "😀" gives its 4 bytes.
    EXPECT_EQ(Utf8PrefixBytes(c.text, c.chars), c.bytes);
    // Utf8CharSize is only called on a non-empty text.
    if (!c.text.empty()) {
      EXPECT_EQ(Utf8CharSize(c.text.data(), c.text.size()), c.firstSize);
    }
  }
}

// % matches any run and _ matches exactly one character, not one byte. The whole text must match,
// and there is no escape character, so '\' is an ordinary literal.
TEST(ValueCompareTest, LikeMatchesWholeTexts) {
  struct Case {
    const char* text;
    const char* pattern;
    bool caseInsensitive;
    bool expected;
  };
  const Case cases[] = {
      {"Abc", "A%", false, true},       {"abc", "A%", false, false},
      {"abc", "A%", true, true},        {"A", "A%", false, true},
      {"", "%", false, true},           {"", "", false, true},
      {"a", "", false, false},          {"", "_", false, false},
      {"x", "_", false, true},          {"xy", "_", false, false},
      {"é", "_", false, true},          {"日本", "__", false, true},
      {"日本", "_", false, false},      {"abc", "a_c", false, true},
      {"abc", "%b%", false, true},      {"abc", "%d%", false, false},
      {"abcbc", "%bc", false, true},    {"abcbd", "%bc", false, false},
      {"aXbXc", "a%b%c", false, true},  {"ab", "a%%%b", false, true},
      {"100%", "100%", false, true},    {"a_b", "a_b", false, true},  // no escape
      {"ÄBC", "äbc", true, true},       {"ÄBC", "äbc", false, false},
      {"mississippi", "m%iss%ppi", false, true},
      {"mississippi", "m%iss%ppix", false, false},
      {"abc", "abcd", false, false},    {"abcd", "abc", false, false},
      {"a%", "a\\%", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLike(c.text, c.pattern, c.caseInsensitive), c.expected)
        << c.text << " LIKE " << c.pattern << (c.caseInsensitive ? " ci" : "");
}

TEST(ValueCompareTest, LikeWorstCasesFinishWithTheRightResult) {
  // The cases pair a long run of one letter with patterns full of %, and each must finish and give
  // its expected answer.
  const std::string longText(200'000, 'a');
  std::string manyPercents;
  // 2000 "%a" groups against 200000 'a's. Each % could take many lengths before the next 'a', so
  // trying every split would not finish.
  for (int i = 0; i < 2000; ++i) manyPercents += "%a";
  struct Case {
    std::string text;
    std::string pattern;
    bool expected;
  };
  const Case cases[] = {
      {longText, manyPercents + "%b", false},
      {longText, manyPercents + "%", true},
      {longText, manyPercents, true},
      {longText, std::string(50'000, '%'), true},
      {longText, std::string(50'000, '%') + "b", false},
      {longText, "%" + std::string(40, 'a') + "b", false},
      {longText + "b", "%" + std::string(40, 'a') + "b", true},
      {longText, std::string(199'999, '_'), false},
      {longText, std::string(200'000, '_'), true},
  };
  // All run case-insensitively, so case folding is exercised on the long texts as well.
  for (const auto& c : cases) EXPECT_EQ(MatchLike(c.text, c.pattern, true), c.expected);
}

TEST(ValueCompareTest, ReadersUseEachTypesLayout) {
  EXPECT_EQ(ReadIntegerValue(ftSmallint, Small(-2).bytes.data()), -2);
  EXPECT_EQ(ReadIntegerValue(ftWord, Word(65535).bytes.data()), 65535);
  EXPECT_EQ(ReadIntegerValue(ftLargeint, Large(-(int64_t{1} << 40)).bytes.data()),
            -(int64_t{1} << 40));
  EXPECT_EQ(ReadNumberValue(ftCurrency, Currency(2.5).bytes.data()), 2.5);
  EXPECT_EQ(ReadNumberValue(ftAutoInc, AutoInc(-9).bytes.data()), -9.0);
  // A date reads as days times kMsPerDay, so day -3 becomes -3 days of milliseconds.
  EXPECT_EQ(ReadTemporalMs(ftDate, Date(-3).bytes.data()), -3.0 * kMsPerDay);
  EXPECT_EQ(ReadTemporalMs(ftTime, Time(77).bytes.data()), 77.0);
  // Unaligned data.
  char buffer[16] = {};
  const int32_t value = 123456;
  // memcpy writes the value without a misaligned store of its own.
  std::memcpy(buffer + 1, &value, sizeof value);
  EXPECT_EQ(ReadIntegerValue(ftInteger, buffer + 1), 123456);
}

}  // namespace
}  // namespace davuzi
