// Filter expressions over one sample record: lexer, grammar, type checks, evaluation,
// messages, depth limits and the LIKE worst cases.
#include "engine/access/FilterParser.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/ValueCompare.h"
#include "tests/support/FilterTestRecord.h"

namespace davuzi {
namespace {

using test::TFilterTestRecord;

// Short aliases for the option flags. They are kept as uint8_t to match the options argument that
// Run passes straight to Evaluate.
constexpr uint8_t kCI = foCaseInsensitive;
// kNP turns off the trailing-star partial match: Name = 'Sm*' is true with 0 but false with kNP.
constexpr uint8_t kNP = foNoPartialCompare;

// Fixture that gives each test one sample record and one parser bound to it. A test that changes
// the record through record_ sees the change on the next Evaluate without building a new parser.
class FilterParserTest : public ::testing::Test {
 protected:
  // The sample values are filled before any test body runs, and every case table below relies on
  // them, such as Name 'Smith' and Age 42.
  FilterParserTest() { test::FillSampleRecord(record_); }

  // "true", "false" or the message of the error raised.
  std::string Run(const std::string& text, uint8_t options = 0) {
    // Parse and Evaluate both sit inside the try. A syntax error and an evaluation error such as
    // overflow or division by zero both come back as a message string, which can be compared with
    // the expected column.
    try {
      parser_.Parse(text);
      // Evaluate works on the tree built by the last successful Parse, so Parse must run first.
      return parser_.Evaluate(options) ? "true" : "false";
    } catch (const EDatabaseError& error) {
      // Only EDatabaseError is caught here. Any other exception escapes and fails the test
      // outright.
      return error.what();
    }
  }

  // Declared before parser_ so that it is constructed first, because parser_ takes its address
  // when it is constructed.
  TFilterTestRecord record_;
  // The parser reads field names and types through this pointer when parsing, and field values
  // when evaluating.
  TFilterParser parser_{&record_};
};

// One table row: the filter text, the option bits for Evaluate, and the text Run should return.
struct Case {
  const char* text;
  uint8_t options;
  const char* expected;  // "true", "false" or a message
};

// These messages are compared verbatim with error.what(), so any change to the parser's wording
// must be made here too.
constexpr char kMismatch[] = "Type mismatch in expression";
constexpr char kTerminated[] = "Filter expression incorrectly terminated";
// Raised once nesting goes beyond 256 levels, as the deep-nesting table shows.
constexpr char kTooDeep[] = "Filter expression is nested too deeply";
constexpr char kOverflow[] = "Arithmetic overflow in filter expression";
constexpr char kDivision[] = "Division by zero in filter expression";

// Every case that compares or matches text; run again under other process locales.
const Case kTextCases[] = {
    {"Name = 'Smith'", 0, "true"},
    {"Name = 'SMITH'", 0, "false"},
    {"Name = 'SMITH'", kCI, "true"},
    {"Name <> 'Smith'", 0, "false"},
    {"Name < 'Smyth'", 0, "true"},
    {"Name > 'smith'", 0, "true"},  // same letters: upper case after lower
    {"Name >= 'Smith'", 0, "true"},
    {"Name <= 'Smita'", 0, "false"},
    {"'a' < 'B'", 0, "true"},       // collation, not byte order
    {"'ä' < 'z'", 0, "true"},       // root order whatever the language
    {"'é' = 'E'", kCI, "false"},    // accents count when case does not
    // A trailing star compares only the characters before it, unless switched off.
    {"Name = 'Sm*'", 0, "true"},
    {"Name = 'Sm*'", kNP, "false"},
    {"Name = 'Smith*'", 0, "true"},
    {"Name = 'Smithy*'", 0, "false"},
    {"Name = '*'", 0, "true"},
    {"Empty = '*'", 0, "true"},
    {"Name = 'sm*'", 0, "false"},
    {"Name = 'sm*'", kCI, "true"},
    {"Name = 'Sx*'", 0, "false"},
    {"Name > 'Sa*'", 0, "true"},
    {"Name <> 'Sm*'", 0, "false"},
    {"'Sm*' = Name", 0, "false"},  // only a constant on the right is partial
    {"Name = 'S*h'", 0, "true"},   // the first star decides
    {"Name IN ('x', 'Sm*')", 0, "true"},
    {"Name IN ('x', 'Sm*')", kNP, "false"},
    // LIKE
    {"Name LIKE 'S%'", 0, "true"},
    {"Name LIKE 's%'", 0, "false"},
    {"Name LIKE 's%'", kCI, "true"},
    {"Name LIKE '_mith'", 0, "true"},
    {"Name LIKE '_'", 0, "false"},
    {"Code LIKE '__'", 0, "true"},
    {"'x' LIKE '_'", 0, "true"},
    {"'é' LIKE '_'", 0, "true"},
    {"Name LIKE '%'", 0, "true"},
    {"Empty LIKE ''", 0, "true"},
    {"Name LIKE 'Sm'", 0, "false"},
    {"Name like '%IT%'", kCI, "true"},
    {"Note LIKE 'memo%'", 0, "true"},
    {"Wide LIKE 'w%'", 0, "true"},
    {"Name LIKE 'S' + '%'", 0, "true"},
    {"[First Name] = 'John'", 0, "true"},
    {"[first name] = 'John'", 0, "true"},
    {"Note = 'memo text'", 0, "true"},
    {"Data = 'bin'", 0, "true"},
    {"Code = 'AB'", 0, "true"},
    {"'It''s' = 'It''s'", 0, "true"},
    {"Name + Code = 'SmithAB'", 0, "true"},
    {"UPPER(Name) = 'SMITH'", 0, "true"},
    {"LOWER(Name) = 'smith'", 0, "true"},
    {"upper(Name) = 'SMITH'", 0, "true"},
    {"UPPER('äb') = 'äB'", 0, "true"},  // only ASCII letters change
    {"LOWER('ÄB') = 'Äb'", 0, "true"},
    {"SUBSTRING(Name, 2, 3) = 'mit'", 0, "true"},
    {"SUBSTRING(Name, 0, 2) = 'Sm'", 0, "true"},
    {"SUBSTRING(Name, -5, 2) = 'Sm'", 0, "true"},
    {"SUBSTRING(Name, 5, 10) = 'h'", 0, "true"},
    {"SUBSTRING(Name, 10, 2) = ''", 0, "true"},
    {"SUBSTRING(Name, 2, -1) = ''", 0, "true"},
    {"SUBSTRING(Name, 2, 0) = ''", 0, "true"},
    {"SUBSTRING('Äbc', 1, 1) = 'Ä'", 0, "true"},
    {"SUBSTRING('日本語', 2, 5) = '本語'", 0, "true"},
    {"TRIM('  a b  ') = 'a b'", 0, "true"},
    {"TRIMLEFT('  a ') = 'a '", 0, "true"},
    {"TRIMRIGHT('  a ') = '  a'", 0, "true"},
    {"TRIM('   ') = ''", 0, "true"},
    {"TRIM(Note) = 'memo text'", 0, "true"},
};

// Runs each text case under the process default locale. The same table is replayed under other
// locales below, so a row added to kTextCases is checked by both tests.
TEST_F(FilterParserTest, TextCases) {
  for (const auto& c : kTextCases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
}

TEST_F(FilterParserTest, TextCasesGiveTheSameResultsUnderOtherLocales) {
  // Saved so the ICU default can be restored after the loop. A std::string copy is kept because
  // the pointer ICU returns is not owned by the test.
  const std::string defaultLocale = uloc_getDefault();
  struct Locale {
    const char* process;
    const char* icu;
  };
  // Each pair sets both the C runtime locale and the ICU default to languages whose collation or
  // case rules differ from the root order the rows expect. For example, the row 'ä' < 'z' must
  // stay true under Swedish.
  for (const Locale& locale : {Locale{"C.UTF-8", "sv_SE"}, Locale{"C", "tr_TR"}}) {
    SCOPED_TRACE(locale.icu);
    // A platform that lacks this process locale skips the pair instead of failing.
    if (!std::setlocale(LC_ALL, locale.process)) continue;
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale.icu, &status);
    for (const auto& c : kTextCases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
  }
  // Restores ICU's default and resets the process locale to "C", so later tests do not run under
  // the last locale of the loop.
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(defaultLocale.c_str(), &status);
  std::setlocale(LC_ALL, "C");
}

TEST_F(FilterParserTest, OperatorsFunctionsAndTypeChecks) {
  // The current year is computed at test time with the same date helpers the engine uses, because
  // YEAR(GETDATE()) cannot be compared with a fixed number.
  const std::string thisYear = [] {
    int32_t dayNumber, msOfDay, year;
    int month, day;
    SplitDateTime(CurrentDateTimeMs(), dayNumber, msOfDay);
    DecodeDayNumber(dayNumber, year, month, day);
    return std::to_string(year);
  }();
  // Kept in a named string declared before cases, because the table stores only its c_str()
  // pointer and the string must outlive the loop.
  const std::string yearCase = "YEAR(GETDATE()) = " + thisYear;
  // Worked values for some rows. Stamp - Born = 37815250 is 10:30:15.250 in milliseconds:
  // 10*3,600,000 + 30*60,000 + 15,250. '2024-03-16' - Born is one day, 86,400,000 ms. Count *
  // Count = 65535 * 65535 = 4,294,836,225, which exceeds 2,147,483,647, so it raises the overflow
  // error.
  const Case cases[] = {
      // Binding levels.
      {"Name = 'Smith' AND Age > 30 OR NOT Active", 0, "true"},
      {"Name = 'Jones' AND Age > 30 OR NOT Active", 0, "false"},
      {"Age = 42 OR Age = 1 AND Age = 2", 0, "true"},
      {"(Age = 42 OR Age = 1) AND Age = 2", 0, "false"},
      {"NOT Age = 42", 0, "false"},
      {"NOT (Age = 1 OR Age = 2)", 0, "true"},
      {"1 + 2 * 3 = 7", 0, "true"},
      {"(1 + 2) * 3 = 9", 0, "true"},
      {"7 / 2 = 3.5", 0, "true"},
      {"7 / 2 = 3", 0, "false"},
      {"10 - 2 - 3 = 5", 0, "true"},
      {"12 / 2 / 3 = 2", 0, "true"},
      {"2 * 3 + 4 * 5 = 26", 0, "true"},
      {"TRUE AND NOT False", 0, "true"},
      {"True", 0, "true"},
      {"false", 0, "false"},
      // Comparisons of every kind.
      {"Age <> 1", 0, "true"},
      {"Age >= 42", 0, "true"},
      {"Age <= 41", 0, "false"},
      {"Age > 41.5", 0, "true"},
      {"Small < Count", 0, "true"},
      {"Count = 65535", 0, "true"},
      {"Big > 2147483647", 0, "true"},
      {"Big = 5000000000", 0, "true"},
      {"ID = 7", 0, "true"},
      {"Price * 4 = 10", 0, "true"},
      {"Amount = 10.25", 0, "true"},
      {"Active = True", 0, "true"},
      {"Active <> False", 0, "true"},
      {"Born = '2024-03-15'", 0, "true"},
      {"'2024-03-15' = Born", 0, "true"},
      {"Born < '2024-03-16'", 0, "true"},
      {"Born = '2024-03-15 10:00'", 0, "true"},  // the date part of the constant
      {"Stamp = '2024-03-15 10:30:15.250'", 0, "true"},
      {"Stamp = '2024-03-15T10:30:15.250'", 0, "true"},
      {"Stamp > '2024-03-15'", 0, "true"},
      {"Stamp > Born", 0, "true"},
      {"Born = Stamp", 0, "false"},
      {"Alarm = '10:30:15.250'", 0, "true"},
      {"Alarm > '10:30'", 0, "true"},
      {"Alarm < Stamp", 0, "true"},       // a time stands on day 0
      {"Born > Alarm", 0, "true"},
      {"GETDATE() > Stamp", 0, "true"},
      {"GETDATE() = GETDATE()", 0, "true"},  // fixed when parsed
      {yearCase.c_str(), 0, "true"},
      // IN
      {"Age IN (1, 42)", 0, "true"},
      {"Age IN (1, 2)", 0, "false"},
      {"Age in (42)", 0, "true"},
      {"Age IN (1.5, 42.0)", 0, "true"},
      {"Age IN (Small + 45, 0)", 0, "true"},
      {"Born IN ('2024-01-01', '2024-03-15')", 0, "true"},
      {"Stamp IN (Born, Stamp)", 0, "true"},
      {"Active IN (False, True)", 0, "true"},
      {"Age = 42 IN (True)", 0, kTerminated},
      // Arithmetic on dates and times.
      {"Born + 1 = '2024-03-16'", 0, "true"},
      {"Born + 1.9 = '2024-03-16'", 0, "true"},  // a fraction of a day is dropped
      {"Born - (Born - 10) = 10", 0, "true"},
      {"Born - Born = 0", 0, "true"},
      {"Alarm + 1000 = '10:30:16.250'", 0, "true"},
      {"Alarm - Alarm = 0", 0, "true"},
      {"Stamp + 1 = '2024-03-16 10:30:15.250'", 0, "true"},
      {"Stamp + 1.5 = '2024-03-16 10:30:15.250'", 0, "true"},
      {"Stamp - Stamp = 0", 0, "true"},
      {"Stamp - Born = 37815250", 0, "true"},
      {"'2024-03-16' - Born = 86400000", 0, "true"},
      {"Born - 0 - Born", 0, kMismatch},  // date - n is a count, not a date
      // Functions on dates and times.
      {"YEAR(Born) = 2024", 0, "true"},
      {"MONTH(Born) = 3", 0, "true"},
      {"DAY(Stamp) = 15", 0, "true"},
      {"YEAR(Stamp) = 2024 AND MONTH(Stamp) = 3", 0, "true"},
      {"HOUR(Alarm) = 10", 0, "true"},
      {"MINUTE(Stamp) = 30", 0, "true"},
      {"SECOND(Alarm) = 15", 0, "true"},
      {"YEAR(Born - Born + Born) = 2024", 0, kMismatch},  // date - date is a count
      // Far outside the calendar: the overflow error, never a silent 0.
      {"YEAR(Stamp + 3000000000) = 0", 0, kOverflow},
      {"MONTH(Stamp + -3000000000) > 0", 0, kOverflow},
      {"DAY(Stamp * 1) > 0", 0, kMismatch},
      {"HOUR(Stamp + 3000000000) = 0", 0, kOverflow},
      {"YEAR(Stamp + 1000000000) > 2000000", 0, "true"},
      // Date and time constants are exactly yyyy-mm-dd, hh:mm[:ss[.zzz]] and the two joined
      // by one blank or T; anything else is text, which a date or time does not compare with.
      {"Born = '2000-2-29'", 0, kMismatch},
      {"Born = ' 2000-01-01'", 0, kMismatch},
      {"Born = '2000-01-01 '", 0, kMismatch},
      {"Born = '12000-01-01'", 0, kMismatch},
      {"Born = '0000-01-01'", 0, kMismatch},
      {"Born = '-0001-01-01'", 0, kMismatch},
      {"Born = '2000-02-30'", 0, kMismatch},
      {"Born > '0001-01-01'", 0, "true"},
      {"Born < '9999-12-31'", 0, "true"},
      {"Alarm > '9:30'", 0, kMismatch},
      {"Alarm > '10:00:00.5'", 0, kMismatch},
      {"Alarm > '10:00:00.500'", 0, "true"},
      {"Alarm > '10:00:00'", 0, "true"},
      {"Stamp > '2024-03-15  10:00'", 0, kMismatch},
      {"Stamp > '2024-03-15T10:00'", 0, "true"},
      {"Born IN ('2024-3-15')", 0, kMismatch},
      // A whole expression that is not boolean passes when non-zero or non-empty.
      {"Age", 0, "true"},
      {"Age - 42", 0, "false"},
      {"Name", 0, "true"},
      {"Empty", 0, "false"},
      {"Price", 0, "true"},
      {"Born", 0, "true"},
      {"UPPER(Empty)", 0, "false"},
      // Type checks.
      {"Age + 'x'", 0, kMismatch},
      {"Age = 'x'", 0, kMismatch},
      {"Name = 1", 0, kMismatch},
      {"Born = 'x'", 0, kMismatch},
      {"Born = 1", 0, kMismatch},
      {"Active = 1", 0, kMismatch},
      {"Active < True", 0, kMismatch},
      {"Active >= False", 0, kMismatch},
      {"Age AND Active", 0, kMismatch},
      {"Active AND Age", 0, kMismatch},
      {"Active OR 1", 0, kMismatch},
      {"NOT Age", 0, kMismatch},
      {"NOT Name", 0, kMismatch},
      {"Age LIKE '4%'", 0, kMismatch},
      {"Name LIKE 4", 0, kMismatch},
      {"Born LIKE '2024%'", 0, kMismatch},
      {"Name - Code", 0, kMismatch},
      {"Name * 2", 0, kMismatch},
      {"Active + Active", 0, kMismatch},
      {"Born + Born", 0, kMismatch},
      {"1 + Born", 0, kMismatch},
      {"Born * 2", 0, kMismatch},
      {"Born - 'x'", 0, kMismatch},
      {"'x' - Born", 0, kMismatch},
      {"'2024-03-16' + 1", 0, kMismatch},
      {"Age IN ('x')", 0, kMismatch},
      {"Name IN (1)", 0, kMismatch},
      {"Active IN (1)", 0, kMismatch},
      {"Born IN ('x')", 0, kMismatch},
      {"'2024-03-15' IN ('a', Born)", 0, kMismatch},
      {"Odd = 1", 0, kMismatch},
      {"UPPER(Age) = 'x'", 0, kMismatch},
      {"UPPER(Name, Name) = 'x'", 0, kMismatch},
      {"UPPER() = 'x'", 0, kMismatch},
      {"SUBSTRING(Name, Age, 1) = 'x'", 0, kMismatch},
      {"SUBSTRING(Name, 1.5, 1) = 'x'", 0, kMismatch},
      {"SUBSTRING(Name, 1 + 1, 1) = 'x'", 0, kMismatch},
      {"SUBSTRING(Name, 1) = 'x'", 0, kMismatch},
      {"SUBSTRING(Age, 1, 1) = 'x'", 0, kMismatch},
      {"YEAR(Alarm) = 1", 0, kMismatch},
      {"HOUR(Born) = 1", 0, kMismatch},
      {"YEAR('2024-01-01') = 1", 0, kMismatch},
      {"YEAR(Born, Born) = 1", 0, kMismatch},
      {"YEAR() = 1", 0, kMismatch},
      {"GETDATE(1) > Born", 0, kMismatch},
      // Overflow and division by zero.
      {"Age * 100000000 > 0", 0, kOverflow},
      {"2147483647 + 1 > 0", 0, kOverflow},
      {"-2147483648 - 1 < 0", 0, kOverflow},
      {"Big * Big > 0", 0, kOverflow},
      {"Big + 2147483647 > 0", 0, "true"},  // 64-bit result
      {"Small * Small = 9", 0, "true"},
      {"Count * Count = 4294836225", 0, kOverflow},  // word * word is a 32-bit integer
      {"Born + 2147483647 > Born", 0, kOverflow},
      {"Alarm + 2147483647 > Alarm", 0, kOverflow},
      {"Born - -2147483647 > 0", 0, kOverflow},
      {"Born + 1e300 > Born", 0, kOverflow},
      {"Stamp + 1e300 > Stamp", 0, kOverflow},
      {"1 / 0 = 1", 0, kDivision},
      {"Price / 0.0 = 1", 0, kDivision},
      {"Age / (Age - 42) = 1", 0, kDivision},
      {"0 / 5 = 0", 0, "true"},
  };
  // Streaming the text names the failing row, since all rows share this one EXPECT line.
  for (const auto& c : cases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
}

// Each expected message names the token where the parser stopped, or says nothing found at the end
// of the input.
TEST_F(FilterParserTest, SyntaxErrorsCarryTheirMessages) {
  const Case cases[] = {
      {"", 0, "Expression expected but nothing found"},
      {"   ", 0, "Expression expected but nothing found"},
      {"Age = ", 0, "Expression expected but nothing found"},
      {"= 1", 0, "Expression expected but '=' found"},
      {"Age < > 42", 0, "Expression expected but '>' found"},
      {"UPPER(Name,) = 'x'", 0, "Expression expected but ')' found"},
      {"Age = 1 = 1", 0, kTerminated},
      {"Age = 4 2", 0, kTerminated},
      {"Age = 42)", 0, kTerminated},
      {"Age = 42 /* a */ /* b */", 0, "Expression expected but '*' found"},  // one comment
      {"Name IN ()", 0, "IN predicate list may not be empty"},
      {"Age IN (1 2)", 0, "')' or ',' expected but '2' found"},
      {"Name IN ('a' 'b')", 0, "')' or ',' expected but 'b' found"},
      {"UPPER(Name Name) = 'x'", 0, "')' or ',' expected but 'Name' found"},
      {"Age IN 1", 0, "'(' expected but '1' found"},
      {"Age IN", 0, "'(' expected but nothing found"},
      {"Age IN (1", 0, "')' expected but nothing found"},
      {"(Age = 42", 0, "')' expected but nothing found"},
      {"(Age = 42 Age", 0, "')' expected but 'Age' found"},
      {"(Age = 1 = 1)", 0, "')' expected but '=' found"},
      {"UPPER(Name", 0, "')' expected but nothing found"},
      {"'abc", 0, "Unterminated string constant"},
      {"Name = 'It''", 0, "Unterminated string constant"},
      {"[Name = 1", 0, "Unterminated field name"},
      {"Age = 42 ;", 0, "Invalid filter expression character: ';'"},
      {"Age # 1", 0, "Invalid filter expression character: '#'"},
      {"Age = .5", 0, "Invalid filter expression character: '.'"},
      {"Age = 42 /* c * / ", 0, "Invalid filter expression character: ' '"},
      {"Age = 42 /* c *", 0, "Invalid filter expression character: ''"},
      {"Age = 42 /* c", 0, "Invalid filter expression character: ''"},
      {"Age = 4/*2", 0, "Invalid filter expression character: ''"},
      {"Missing = 1", 0, "Field 'Missing' not found"},
      {"[Missing] = 1", 0, "Field 'Missing' not found"},
      {"[] = 1", 0, "Field '' not found"},
      {"T.Name = 1", 0, "Field 'T.Name' not found"},
      {"FOO(1) = 1", 0, "Field 'FOO' not found"},
      {"UPPER = 'x'", 0, "Field 'UPPER' not found"},
      {"NOT NOT Active", 0, "Field 'NOT' not found"},
      {"- 1 = 1", 0, "'-' is not a valid floating point value"},
      {"2e = 1", 0, "'2e' is not a valid floating point value"},
      {"1.2.3 = 1", 0, "'1.2.3' is not a valid floating point value"},
      {"1e999 = 1", 0, "'1e999' is not a valid floating point value"},
      {"Age - - 1 = 43", 0, "'-' is not a valid floating point value"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
  // A NUL byte does not end the text silently.
  EXPECT_EQ(Run(std::string("Age = 42\0 OR", 12)), "Invalid filter expression character: '#0'");
}

// Covers comments, whitespace of every kind, missing spaces, and the rule that decides whether a
// minus is an operator or a sign.
TEST_F(FilterParserTest, LexerRules) {
  // A minus right after a field, a number, a closing parenthesis or a string constant is binary,
  // so 5 -1 = 4 means 5 minus 1. After an operator or an opening parenthesis it starts a negative
  // number, as in Age * -1 = -42 and Age IN (-42, 1).
  const Case cases[] = {
      {"/* c */ Age = 42", 0, "true"},
      {"Age = /* c */ 42", 0, "true"},
      {"Age = 42 /* c */", 0, "true"},
      {"Age\t=\r\n42", 0, "true"},
      {"Age=42", 0, "true"},
      {"Age=-1", 0, "false"},
      {"Age -1 = 41", 0, "true"},      // after a field a minus is binary
      {"Age - -1 = 43", 0, "true"},
      {"5 -1 = 4", 0, "true"},
      {"(5) -1 = 4", 0, "true"},
      {"'7' -1 = 6", 0, kMismatch},    // binary after a string constant
      {"Age * -1 = -42", 0, "true"},   // a number after an operator
      {"Age IN (-42, 1)", 0, "false"},
      {"1.5e2 = 150", 0, "true"},
      {"1E+2 = 100", 0, "true"},
      {"1e-2 < 1", 0, "true"},
      {"3000000000 > 2147483647", 0, "true"},
      {"007 = 7", 0, "true"},
      {"5. = 5", 0, "true"},
      {"Name LIKE'S%'", 0, "true"},
      {"Age IN(42)", 0, "true"},
      {"Age<>41", 0, "true"},
      {"Age>=42", 0, "true"},
      {"Age<=42", 0, "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
}

// Checks the shape of the tree, not just the result, so a precedence change that happens to give
// the same truth value is still caught.
TEST_F(FilterParserTest, TreeShapeFollowsTheBindingLevels) {
  // This text builds ten nodes: the fields Name, Age and Active, the constants 'Smith' and 30, and
  // the operators =, >, NOT, AND and OR.
  parser_.Parse("Name = 'Smith' AND Age > 30 OR NOT Active");
  const TExprNode* root = parser_.Root();
  ASSERT_EQ(root->Operator, eoOr);
  EXPECT_EQ(root->Left->Operator, eoAnd);
  EXPECT_EQ(root->Left->Left->Operator, eoEqual);
  EXPECT_EQ(root->Left->Right->Operator, eoGreater);
  EXPECT_EQ(root->Right->Operator, eoNot);
  // A NOT node keeps its single operand in Left and leaves Right null.
  EXPECT_EQ(root->Right->Right, nullptr);
  EXPECT_EQ(root->Right->Left->Kind, nkField);
  EXPECT_EQ(root->Right->Left->Name, "Active");
  EXPECT_EQ(parser_.Nodes().Count(), 10u);

  // A second Parse on the same parser replaces the tree. The bracketed name is stored without its
  // brackets, and the doubled quote becomes a single one.
  parser_.Parse("[First Name] = 'It''s'");
  EXPECT_EQ(parser_.Root()->Left->Name, "First Name");
  EXPECT_EQ(parser_.Root()->Left->FieldIndex, 1);
  EXPECT_EQ(parser_.Root()->Right->Data, "It's");
  // StarPos is -1 when the constant holds no star.
  EXPECT_EQ(parser_.Root()->Right->StarPos, -1);

  parser_.Parse("Name = 'Äb*c*'");
  // StarPos counts characters, not bytes. In 'Äb*c*' the first star is the third character, index
  // 2, even though Ä takes two bytes in UTF-8. The second star does not change it.
  EXPECT_EQ(parser_.Root()->Right->StarPos, 2);

  parser_.Parse("Note = 'x'");
  // Note is flagged as a blob field. Comparisons on Note are what raise BlobReads in the
  // short-circuit test below.
  EXPECT_TRUE(parser_.Root()->Left->IsBlobField);
}

// Constants longer than 256 characters are cut, not rejected, so 300 x's are stored as 256.
TEST_F(FilterParserTest, StringConstantsKeepTheirFirst256Characters) {
  parser_.Parse("Name = '" + std::string(300, 'x') + "'");
  EXPECT_EQ(parser_.Root()->Right->Data, std::string(256, 'x'));
  // Characters, not bytes, and a doubled quote is one character.
  std::string umlauts;
  // Builds 300 copies of ä at two bytes each in UTF-8. Keeping the first 256 characters leaves 512
  // bytes.
  for (int i = 0; i < 300; ++i) umlauts += "ä";
  parser_.Parse("Name = '" + umlauts + "'");
  EXPECT_EQ(parser_.Root()->Right->Data.size(), 512u);
  // 255 x's are followed by '', which is one quote character and the 256th, and then abc, which is
  // dropped. The stored data therefore ends with a single quote.
  parser_.Parse("Name = '" + std::string(255, 'x') + "''abc'");
  EXPECT_EQ(parser_.Root()->Right->Data, std::string(255, 'x') + "'");
}

// Checks the DataType that Parse assigns to the root, without evaluating. That type decides how
// Root()->Value is read later.
TEST_F(FilterParserTest, ResultTypesOfArithmetic) {
  struct TypeCase {
    const char* text;
    TFieldType type;
  };
  // Order matters for some integer kinds: ID + Age gives ftAutoInc but Age + ID gives ftInteger. A
  // date minus a date or a number is an integer count, and a date plus a number is a date. Every
  // row that mixes a date-time or a text date with another temporal value gives ftFloat.
  const TypeCase cases[] = {
      {"Small + Small", ftInteger},   {"Small + Count", ftInteger},  {"Age + Big", ftLargeint},
      {"Big + Price", ftFloat},       {"Price * Amount", ftCurrency}, {"Amount - Price", ftCurrency},
      {"ID + Age", ftAutoInc},        {"Age + ID", ftInteger},        {"Age / 1", ftFloat},
      {"Small / Small", ftFloat},     {"Big * 2", ftLargeint},        {"1 + 1", ftInteger},
      {"1 + 1.0", ftFloat},           {"Name + Code", ftString},      {"Name + Note", ftString},
      {"Born - Born", ftInteger},     {"Born - 1", ftInteger},        {"Born - 1.5", ftInteger},
      {"Born + 1", ftDate},           {"Alarm + 1", ftTime},          {"Alarm - 1", ftInteger},
      {"Alarm - Alarm", ftInteger},   {"Stamp - Stamp", ftFloat},     {"Stamp + 1", ftDateTime},
      {"Stamp - 1", ftFloat},         {"'2024-03-16' - Born", ftFloat}, {"Born - Alarm", ftFloat},
      {"Born - Stamp", ftFloat},      {"Stamp - Born", ftFloat},      {"Alarm - Stamp", ftFloat},
      {"YEAR(Born)", ftInteger},      {"GETDATE()", ftDateTime},      {"UPPER(Note)", ftString},
      {"Age = 1", ftBoolean},         {"Name LIKE 'x'", ftBoolean},   {"Age IN (1)", ftBoolean},
  };
  // Calls Parse directly without Run, so a row that fails to parse throws out of the test instead
  // of being reported for that row alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parser_.Parse(c.text);
    EXPECT_EQ(parser_.Root()->DataType, c.type);
  }
}

TEST_F(FilterParserTest, ValuesOfMixedTemporalArithmetic) {
  // born is Born's stored day number (738960, the count that Born - 738960 = 0 removes) in
  // milliseconds. alarm is Alarm's 10:30:15.250 as 37,815,250 ms since midnight.
  const double born = 738'960.0 * kMsPerDay, alarm = 37'815'250.0;
  struct ValueCase {
    const char* text;
    double expected;
  };
  // Stamp is Born's day plus alarm, so Born - Stamp = -37,815,250. Alarm - Stamp places the time
  // on day 0, giving alarm - (born + alarm) = -born.
  const ValueCase cases[] = {
      {"Born - Alarm", born - alarm},         // a time stands on day 0
      {"Alarm - Born", alarm - born},
      {"Born - Stamp", -alarm},
      {"Stamp - Born", alarm},
      {"Alarm - Stamp", -born},
      {"Stamp - 1", born + alarm - kMsPerDay},
      {"'2024-03-15 00:00:01' - Born", 1000},
      {"Born - 738960", 0},
      {"Alarm - 250", 37'815'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parser_.Parse(c.text);
    // Evaluate leaves the result in Root()->Value. Its boolean return is ignored because only the
    // raw value is checked.
    parser_.Evaluate(0);
    const TExprNode* root = parser_.Root();
    // The root type picks the reader: numeric types go through ReadNumberValue, and dates and
    // times go through ReadTemporalMs as milliseconds. Both kinds then compare against one double.
    const double value = IsNumericType(root->DataType) ? ReadNumberValue(root->DataType, root->Value)
                                                       : ReadTemporalMs(root->DataType, root->Value);
    // Exact equality is used because every expected value is a whole number of milliseconds held
    // in a double.
    EXPECT_EQ(value, c.expected);
  }
}

// Stores day numbers straight into Born, including both ends of int32_t, and checks that YEAR,
// MONTH and DAY decode every one of them.
TEST_F(FilterParserTest, DatesDecodeForEveryStoredDayNumber) {
  struct DayCase {
    int32_t dayNumber;
    const char* text;
  };
  // Day 1 is 0001-01-01 and day 0 is the day before it, so year 0 exists and day -366 lands on the
  // last day of year -1.
  const DayCase cases[] = {
      {0, "YEAR(Born) = 0 AND MONTH(Born) = 12 AND DAY(Born) = 31"},
      {1, "YEAR(Born) = 1 AND MONTH(Born) = 1 AND DAY(Born) = 1"},
      {-366, "YEAR(Born) = -1 AND MONTH(Born) = 12 AND DAY(Born) = 31"},
      {2'147'483'647, "YEAR(Born) = 5879611 AND MONTH(Born) = 7 AND DAY(Born) = 11"},
      {-2'147'483'647 - 1, "YEAR(Born) = -5879610 AND MONTH(Born) = 6 AND DAY(Born) = 22"},
  };
  for (const auto& c : cases) {
    record_.Set<int32_t>("Born", c.dayNumber);
    EXPECT_EQ(Run(c.text), "true") << c.dayNumber;
  }
  // A date-time that is not a number decodes as zero, and never traps.
  record_.Set<double>("Stamp", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Run("YEAR(Stamp) = 0 AND HOUR(Stamp) = 0"), "true");
  // NaN compares unequal to itself, so even Stamp = Stamp is false.
  EXPECT_EQ(Run("Stamp = Stamp"), "false");
  record_.Set<double>("Stamp", std::numeric_limits<double>::infinity());
  EXPECT_EQ(Run("DAY(Stamp) = 0 AND SECOND(Stamp) = 0"), "true");
  // A stored time outside one day still gives an hour of the day.
  record_.Set<int32_t>("Alarm", -1);
  EXPECT_EQ(Run("HOUR(Alarm) = 23 AND MINUTE(Alarm) = 59 AND SECOND(Alarm) = 59"), "true");
}

// Big is set to an int64_t extreme before each row. Shifting a date or time by it must raise the
// overflow error instead of wrapping.
TEST_F(FilterParserTest, ShiftsByExtremeCountsRaiseInsteadOfWrapping) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct BigCase {
    int64_t big;
    const char* text;
    const char* expected;
  };
  // With a date-time the sum is computed in double. Stamp + max is just larger and Stamp + min
  // just smaller, so those rows give true and false instead of raising.
  const BigCase cases[] = {
      {kMin, "Born - Big > 0", kOverflow},
      {kMin, "Born + Big > Born", kOverflow},
      {kMax, "Born + Big > Born", kOverflow},
      {kMin, "Alarm - Big > 0", kOverflow},
      {kMax, "Alarm - Big > 0", kOverflow},
      {kMax, "Stamp + Big > Stamp", "true"},  // a date-time is a double
      {kMin, "Stamp + Big > Stamp", "false"},
      {kMin, "Big - 1 < Big", kOverflow},
      {kMax, "Big + 1 > Big", kOverflow},
      {kMax, "Big - 1 < Big", "true"},
  };
  for (const auto& c : cases) {
    record_.Set<int64_t>("Big", c.big);
    // record_ changes between rows, and parser_ rereads it on each Run.
    EXPECT_EQ(Run(c.text), c.expected) << c.text << " with " << c.big;
  }
}

TEST_F(FilterParserTest, FieldsReadTheirOwnLayout) {
  // A boolean slot whose low byte is zero is still true; a string without its NUL stops at
  // the declared size.
  record_.Set<uint16_t>("Active", 0x0100);
  EXPECT_EQ(Run("Active"), "true");
  EXPECT_EQ(Run("Active = True"), "true");
  std::vector<char>& buffer = record_.RecordBuffer();
  // Writes 31 bytes of 'x' from the start of the record buffer, where Name lies, so no NUL follows
  // its 30 characters and the read must stop at 30.
  std::memset(buffer.data(), 'x', 31);  // Name: 30 characters and no terminator
  EXPECT_EQ(Run("Name = '" + std::string(30, 'x') + "'"), "true");
  // No current record: every field reads as zero or empty.
  record_.SetHasRecord(false);
  const Case cases[] = {
      {"Age = 0 AND Big = 0 AND Price = 0", 0, "true"},
      {"Name = '' AND Note = '' AND Code = ''", 0, "true"},
      {"Active = False", 0, "true"},
      {"Born = Born AND Stamp = Stamp", 0, "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
}

// Counts blob reads to show that AND, OR and IN skip the operands they do not need.
TEST_F(FilterParserTest, AndOrEvaluateTheRightSideOnlyWhenNeeded) {
  struct ShortCase {
    const char* text;
    bool expected;
    int blobReads;
  };
  // IN stops at the first matching item. With 'Smith' first, Note is never read. With 'x' first,
  // the Note item has to be read.
  const ShortCase cases[] = {
      {"Age = 1 AND Note = 'memo text'", false, 0},
      {"Age = 42 AND Note = 'memo text'", true, 1},
      {"Age = 42 OR Note = 'x'", true, 0},
      {"Age = 1 OR Note = 'memo text'", true, 1},
      {"Name IN ('Smith', Note)", true, 0},
      {"Name IN ('x', Note)", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row gets a fresh record and parser so BlobReads starts at zero. The fixture's record
    // would carry counts across rows.
    TFilterTestRecord record;
    test::FillSampleRecord(record);
    TFilterParser parser(&record);
    parser.Parse(c.text);
    EXPECT_EQ(parser.Evaluate(0), c.expected);
    EXPECT_EQ(record.BlobReads(), c.blobReads);
  }
}

TEST_F(FilterParserTest, FailedParseKeepsThePreviousExpression) {
  // Evaluate before any successful Parse throws instead of returning a value.
  EXPECT_THROW(parser_.Evaluate(0), EDatabaseError);  // nothing parsed yet
  parser_.Parse("Age = 42");
  // A syntax error and an unknown field both leave the tree from "Age = 42" in place.
  EXPECT_THROW(parser_.Parse("Age = "), EDatabaseError);
  EXPECT_THROW(parser_.Parse("Missing = 1"), EDatabaseError);
  EXPECT_EQ(parser_.Root()->Operator, eoEqual);
  EXPECT_TRUE(parser_.Evaluate(0));
  // The kept tree reads field values when it is evaluated, so setting Age to 41 turns the same
  // tree false.
  record_.Set<int32_t>("Age", 41);
  EXPECT_FALSE(parser_.Evaluate(0));
  // A parser without a record source knows no fields.
  TFilterParser bare(nullptr);
  try {
    bare.Parse("Age = 1");
    // Reached only if Parse did not throw.
    ADD_FAILURE() << "parsed without a record source";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Field 'Age' not found");
  }
}

// Field and function lookups ignore case. FieldDataType throws for an unknown field instead of
// returning a default.
TEST_F(FilterParserTest, ParserServicesAnswerByName) {
  EXPECT_EQ(parser_.FieldDataType("age"), ftInteger);
  EXPECT_EQ(parser_.FieldDataType("First Name"), ftString);
  EXPECT_THROW(parser_.FieldDataType("Nope"), EDatabaseError);
  struct FunctionCase {
    const char* name;
    bool isFunction;
    int type;
  };
  // FunctionDataType returns 0 both for the text functions and for names that are not functions,
  // such as LENGTH and the empty name.
  const FunctionCase cases[] = {
      {"UPPER", true, 0},    {"lower", true, 0},   {"SubString", true, 0}, {"TRIM", true, 0},
      {"TRIMLEFT", true, 0}, {"TRIMRIGHT", true, 0}, {"YEAR", true, ftInteger},
      {"month", true, ftInteger}, {"DAY", true, ftInteger}, {"HOUR", true, ftInteger},
      {"MINUTE", true, ftInteger}, {"SECOND", true, ftInteger}, {"GetDate", true, ftDateTime},
      {"LENGTH", false, 0},  {"", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser_.IsFunction(c.name), c.isFunction) << c.name;
    EXPECT_EQ(parser_.FunctionDataType(c.name), c.type) << c.name;
  }
}

// Nesting is capped at 256 levels and fails with kTooDeep. Long flat chains of one operator parse
// and evaluate at any length tried here, up to 200,000 terms.
TEST_F(FilterParserTest, DeepNestingFailsCleanlyAndLongChainsHaveNoLimit) {
  auto repeat = [](const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
  };
  // chain(3) gives "1 + 1 + 1 = 3", so a chain is true only if every addition is counted.
  auto chain = [&](int count) { return "1" + repeat(" + 1", count - 1) + " = " + std::to_string(count); };
  struct DeepCase {
    std::string text;
    const char* expected;
  };
  // 256 parentheses or UPPER( calls pass and 257 fail. In an IN list, the list's own parenthesis
  // counts as a level, so 255 more reach the limit and 256 more go past it. Since = binds last,
  // Age = 1 - 1 - ... compares Age with 1 - 100000, which is false, and Age = 100042 - ...
  // compares it with 42, which is true.
  const DeepCase cases[] = {
      {repeat("(", 200) + "Age = 42" + repeat(")", 200), "true"},
      {repeat("(", 256) + "Age = 42" + repeat(")", 256), "true"},
      {repeat("(", 257) + "Age = 42" + repeat(")", 257), kTooDeep},
      {repeat("(", 300) + "Age = 42" + repeat(")", 300), kTooDeep},
      {repeat("UPPER(", 256) + "Name" + repeat(")", 256) + " = 'SMITH'", "true"},
      {repeat("UPPER(", 257) + "Name" + repeat(")", 257) + " = 'SMITH'", kTooDeep},
      {"Age IN (" + repeat("(", 255) + "42" + repeat(")", 256), "true"},
      {"Age IN (" + repeat("(", 256) + "42" + repeat(")", 257), kTooDeep},
      {repeat("(", 100'000), kTooDeep},
      {repeat("NOT (", 200) + "Active" + repeat(")", 200), "true"},
      {repeat("NOT (", 5000) + "Active" + repeat(")", 5000), kTooDeep},
      {repeat("NOT ", 10'000) + "Active", "Field 'NOT' not found"},
      {repeat("UPPER(", 100) + "Name" + repeat(")", 100) + " = 'SMITH'", "true"},
      {repeat("UPPER(", 1000) + "Name" + repeat(")", 1000) + " = 'SMITH'", kTooDeep},
      {"Age IN (" + repeat("(", 1000) + "1", kTooDeep},
      {chain(1500), "true"},
      {chain(5000), "true"},
      {chain(200'000), "true"},
      {"Active" + repeat(" AND Active", 1500), "true"},
      {"Active" + repeat(" OR Active", 100'000), "true"},
      {"ID = 1" + repeat(" OR ID = 2", 100'000) + " OR ID = 7", "true"},
      {"(" + repeat("Age - ", 100'000) + "1) * 2 = 2 OR Age = 42", "true"},
      {repeat("-", 100'000) + "1 = 1", "'-' is not a valid floating point value"},
      {"Age = 1" + repeat(" - 1", 100'000), "false"},
      {"Age = 100042" + repeat(" - 1", 100'000), "true"},
      {"Age IN (" + repeat("1, ", 100'000) + "42)", "true"},
  };
  // Only the first 60 characters are streamed, since these texts run to hundreds of thousands.
  for (const auto& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text.substr(0, 60);
}

TEST_F(FilterParserTest, LikeWorstCasesFinishWithTheRightResult) {
  // The text is 100,000 a's, so the patterns ending in b can only fail at the very end, after
  // every % has had a chance to match.
  const std::string longText(100'000, 'a');
  record_.SetText("Note", longText);
  std::string manyPercents;
  // 200 pairs of %a make a 400-character pattern, longer than the 256-character limit of a
  // constant, so it is supplied through the Pattern field.
  for (int i = 0; i < 200; ++i) manyPercents += "%a";
  const Case cases[] = {
      {"Note LIKE '%b'", 0, "false"},
      {"Note LIKE '%a'", 0, "true"},
      {"Note LIKE 'a%a%a%b%'", kCI, "false"},
      {"Note LIKE '_%_'", 0, "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text, c.options), c.expected) << c.text;
  // Patterns longer than a string constant come from a field.
  record_.AddField("Pattern", ftMemo);
  record_.SetText("Pattern", manyPercents + "%b");
  EXPECT_EQ(Run("Note LIKE Pattern"), "false");
  record_.SetText("Pattern", manyPercents + "%");
  EXPECT_EQ(Run("Note LIKE Pattern"), "true");
  // 20,000 % signs followed by b. The text has no b, so the result must be false.
  record_.SetText("Pattern", std::string(20'000, '%') + "b");
  EXPECT_EQ(Run("Note LIKE Pattern"), "false");
}

}  // namespace
}  // namespace davuzi
