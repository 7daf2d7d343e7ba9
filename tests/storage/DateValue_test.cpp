// Day numbers, times of day, date-time doubles, TDateTime and ISO texts.
#include "engine/storage/DateValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace davuzi {
namespace {

// The whole int32_t range of day numbers. The round-trip test below requires each of these
// extremes to decode to a date that encodes back, and FormatsKeepEveryField shows they format with
// years -5879610 and 5879611.
constexpr int32_t kMinDay = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxDay = std::numeric_limits<int32_t>::max();

// Day 1 is 0001-01-01 and day 0 is 0000-12-31, so year 0 exists and is counted. 0000-01-01 is day
// -365, and 0000-12-31 is day 0, so year 0 has 366 days. The day numbers of 1970-01-01 (719163)
// and 1899-12-30 (kDateDelta) differ by 25569 days.
TEST(DateValueTest, KnownDayNumbers) {
  struct Case {
    int64_t year;
    int month, day;
    int32_t dayNumber;
  };
  const Case cases[] = {
      {1, 1, 1, 1},          {1, 1, 2, 2},          {0, 12, 31, 0},       {0, 1, 1, -365},
      {-1, 12, 31, -366},    {1899, 12, 30, kDateDelta}, {1970, 1, 1, 719'163},
      {2000, 1, 1, 730'120}, {2000, 2, 29, 730'179}, {2024, 12, 31, 739'251},
      {9999, 12, 31, 3'652'059},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dayNumber);
    // Preset to a value that no case expects, so an encoder that returns true without writing its
    // output still fails.
    int32_t encoded = 12345;
    ASSERT_TRUE(TryEncodeDayNumber(c.year, c.month, c.day, encoded));
    EXPECT_EQ(encoded, c.dayNumber);
    int32_t year;
    int month, day;
    // The decoder gives the year as int32_t while the case holds int64_t; the comparison widens
    // it.
    DecodeDayNumber(c.dayNumber, year, month, day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

// Negative years follow the same rule as positive ones: -4 and -400 are leap years, -100 is not.
// The rule works on the year as numbered here, with year 0 included, and is not shifted by one.
TEST(DateValueTest, LeapYearsFollowTheGregorianRule) {
  struct Case {
    int64_t year;
    bool leap;
  };
  const Case cases[] = {{1600, true}, {1700, false}, {1800, false}, {1900, false}, {2000, true},
                        {2004, true}, {2023, false}, {2100, false}, {2400, true},  {0, true},
                        {-4, true},   {-100, false}, {-400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
    int32_t dayNumber;
    // Encoding 29 February must succeed exactly when IsLeapYear says so, so the validity check and
    // the leap rule cannot drift apart.
    EXPECT_EQ(TryEncodeDayNumber(c.year, 2, 29, dayNumber), c.leap);
    if (c.leap) {
      int32_t year;
      int month, day;
      DecodeDayNumber(dayNumber, year, month, day);
      EXPECT_EQ(month, 2);
      EXPECT_EQ(day, 29);
      // The day after 29 February is 1 March.
      DecodeDayNumber(dayNumber + 1, year, month, day);
      EXPECT_EQ(month, 3);
      EXPECT_EQ(day, 1);
    }
  }
}

// Covers fields out of range, 29 February in a common year, and years whose day number cannot fit
// in int32_t (±6,000,000 lies beyond ±5,879,611). The INT64 extremes must be refused rather than
// wrapped into a valid-looking day.
TEST(DateValueTest, InvalidDatesAreRefused) {
  struct Case {
    int64_t year;
    int month, day;
  };
  const Case cases[] = {{2024, 0, 1},  {2024, 13, 1},        {2024, 4, 31}, {2024, 1, 0},
                        {2023, 2, 29}, {2024, 1, 32},        {6'000'000, 1, 1},
                        {-6'000'000, 1, 1}, {INT64_MAX, 1, 1}, {INT64_MIN, 1, 1}};
  for (const auto& c : cases) {
    int32_t dayNumber;
    EXPECT_FALSE(TryEncodeDayNumber(c.year, c.month, c.day, dayNumber))
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// Every day number decodes to a real date that encodes back to it, consecutive day numbers
// are consecutive dates, and the ISO text reads back to the same day.
TEST(DateValueTest, DayNumbersRoundTripOverAWideRange) {
  // Mixes a stride of 7 over roughly years -2190 to 8950, every day near 0, the int32_t extremes,
  // and a 3n+1 series of both signs.
  std::vector<int32_t> days;
  for (int32_t d = -800'000; d <= 4'000'000; d += 7) days.push_back(d);
  for (int32_t d = -2000; d <= 2000; ++d) days.push_back(d);
  for (int32_t d : {kMinDay, kMinDay + 1, kMaxDay - 1, kMaxDay}) days.push_back(d);
  // step is int64_t because the final step * 3 + 1 goes past kMaxDay, which would overflow an
  // int32_t before the loop test ends it.
  for (int64_t step = 1; step < kMaxDay; step = step * 3 + 1) {
    days.push_back(static_cast<int32_t>(step));
    days.push_back(static_cast<int32_t>(-step));
  }
  for (int32_t d : days) {
    int32_t year;
    int month, day;
    DecodeDayNumber(d, year, month, day);
    int32_t back = 0;
    ASSERT_TRUE(TryEncodeDayNumber(year, month, day, back)) << d;
    ASSERT_EQ(back, d);
    int32_t parsed = 0;
    // The formatter's output must parse back even at the extremes, so TryParseIsoDate accepts
    // negative and seven-digit years.
    const std::string text = FormatIsoDate(d);
    ASSERT_TRUE(TryParseIsoDate(text, parsed)) << text;
    ASSERT_EQ(parsed, d) << text;
  }
  // Walking day by day across century years crosses month and year ends correctly.
  for (int32_t d = -150'000; d < 800'000; ++d) {
    int32_t y1, y2;
    int m1, m2, d1, d2;
    DecodeDayNumber(d, y1, m1, d1);
    DecodeDayNumber(d + 1, y2, m2, d2);
    // Exactly three successor relations are allowed. A skipped day, a repeated day or a wrong
    // month length fails at that d.
    const bool sameMonth = y2 == y1 && m2 == m1 && d2 == d1 + 1;
    const bool nextMonth = y2 == y1 && m2 == m1 + 1 && d2 == 1;
    const bool nextYear = y2 == y1 + 1 && m1 == 12 && d1 == 31 && m2 == 1 && d2 == 1;
    ASSERT_TRUE(sameMonth || nextMonth || nextYear) << d;
  }
}

// Decoding wraps any millisecond count into one day. For INT32_MIN: -2147483648 + 25 × 86400000 =
// 12516352 ms. That is 3 h (10800000), then 28 min (1680000), then 36 s, with 352 ms left.
TEST(DateValueTest, TimeOfDayRoundTripsAndWrapsOutsideADay) {
  struct Case {
    int32_t ms;
    int hour, minute, second, millisecond;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {45'296'789, 12, 34, 56, 789},
      {kMsPerDay - 1, 23, 59, 59, 999},
      {kMsPerDay, 0, 0, 0, 0},              // wraps
      {-1, 23, 59, 59, 999},                // wraps backwards
      {std::numeric_limits<int32_t>::min(), 3, 28, 36, 352},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    int hour, minute, second, millisecond;
    DecodeTimeOfDay(c.ms, hour, minute, second, millisecond);
    EXPECT_EQ(hour, c.hour);
    EXPECT_EQ(minute, c.minute);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(millisecond, c.millisecond);
  }
  // Unlike the decoder, the encoder wraps nothing: any field outside its range, including -1, is
  // refused.
  int32_t ms;
  EXPECT_TRUE(TryEncodeTimeOfDay(23, 59, 59, 999, ms));
  EXPECT_EQ(ms, kMsPerDay - 1);
  EXPECT_FALSE(TryEncodeTimeOfDay(24, 0, 0, 0, ms));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 60, 0, 0, ms));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 0, 60, 0, ms));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 0, 0, 1000, ms));
  EXPECT_FALSE(TryEncodeTimeOfDay(-1, 0, 0, 0, ms));
}

// A date-time is a double count of milliseconds from midnight of day 0. Splitting works like a
// floor: -1 gives day -1 at kMsPerDay - 1, and 1.9 gives 1 ms. Values whose day falls outside
// int32_t, as well as NaN and infinities, are refused.
TEST(DateValueTest, DateTimeSplitsIntoDayAndTime) {
  struct Case {
    double value;
    bool ok;
    int32_t dayNumber, msOfDay;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {JoinDateTime(739'251, 3'600'000), true, 739'251, 3'600'000},
      {0, true, 0, 0},
      {-1, true, -1, kMsPerDay - 1},
      {1.9, true, 0, 1},  // fraction of a millisecond dropped
      {JoinDateTime(kMinDay, 0), true, kMinDay, 0},
      {JoinDateTime(kMaxDay, 0), true, kMaxDay, 0},
      {JoinDateTime(100'000, kMsPerDay - 1), true, 100'000, kMsPerDay - 1},
      {JoinDateTime(kMaxDay, 0) + kMsPerDay, false, 0, 0},
      {JoinDateTime(kMinDay, 0) - kMsPerDay, false, 0, 0},
      {nan, false, 0, 0},
      {inf, false, 0, 0},
      {-inf, false, 0, 0},
      {1e300, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t dayNumber = 0, msOfDay = 0;
    // A refused value leaves nothing to compare, so the case stops here.
    ASSERT_EQ(SplitDateTime(c.value, dayNumber, msOfDay), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(dayNumber, c.dayNumber);
    EXPECT_EQ(msOfDay, c.msOfDay);
  }
}

// TDateTime counts days from 1899-12-30, with the fraction as the time of day. For negative values
// the integer part picks the day and the fraction's size the time, so -1.25 is 06:00 on day -1,
// not 18:00 of the day before. -693593 reaching 0001-01-01 puts kDateDelta at day 693594.
TEST(DateValueTest, TDateTimeConvertsBothWays) {
  struct Case {
    double tdt;
    const char* iso;
  };
  const Case cases[] = {
      {0.0, "1899-12-30 00:00:00"},
      {0.5, "1899-12-30 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},  // the fraction is the time whatever the sign
      {-1.0, "1899-12-29 00:00:00"},
      {2.75, "1900-01-01 18:00:00"},
      {45'292.5, "2024-01-01 12:00:00"},
      {-693'593.0, "0001-01-01 00:00:00"},
      {2'958'465.99999999, "9999-12-31 23:59:59.999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    double ms = 0;
    // Conversion rounds to the nearest millisecond. A fraction of .99999999 is 86399999.14 ms and
    // stays at .999.
    ASSERT_TRUE(TryTDateTimeToDateTime(c.tdt, ms));
    EXPECT_EQ(FormatIsoDateTime(ms), c.iso);
    EXPECT_NEAR(DateTimeToTDateTime(ms), c.tdt, 1e-8);
  }
  double ms;
  // Rounding up to the next midnight moves to the next day.
  ASSERT_TRUE(TryTDateTimeToDateTime(0.9999999999, ms));
  // A fraction of 0.9999999999 is 86399999.991 ms, which rounds to 86400000, a full day, so the
  // date moves on.
  EXPECT_EQ(FormatIsoDateTime(ms), "1899-12-31 00:00:00");
  EXPECT_FALSE(TryTDateTimeToDateTime(std::numeric_limits<double>::quiet_NaN(), ms));
  EXPECT_FALSE(TryTDateTimeToDateTime(1e300, ms));
  EXPECT_FALSE(TryTDateTimeToDateTime(-1e300, ms));
}

// Dates need a year of at least four digits, while month and day may take one digit. The time
// follows a space or a T, and minutes and seconds need two digits, with at most three fraction
// digits. Outer spaces are trimmed, yet a bare trailing T is refused. A time alone lands on day 0.
TEST(DateValueTest, IsoTextsParse) {
  struct Case {
    const char* text;
    bool ok;
    bool hasDate, hasTime;
    const char* formatted;  // date-time form of the parsed value
  };
  const Case cases[] = {
      {"2024-03-05", true, true, false, "2024-03-05 00:00:00"},
      {"2024-3-5", true, true, false, "2024-03-05 00:00:00"},
      {"2024-03-05 10:20", true, true, true, "2024-03-05 10:20:00"},
      {"2024-03-05T10:20:30", true, true, true, "2024-03-05 10:20:30"},
      {"2024-03-05 10:20:30.5", true, true, true, "2024-03-05 10:20:30.500"},
      {"2024-03-05 10:20:30.123", true, true, true, "2024-03-05 10:20:30.123"},
      {"  2024-03-05  ", true, true, false, "2024-03-05 00:00:00"},
      {"10:20", true, false, true, "0000-12-31 10:20:00"},
      {"7:05:09", true, false, true, "0000-12-31 07:05:09"},
      {"-0001-12-31", true, true, false, "-0001-12-31 00:00:00"},
      {"0000-12-31", true, true, false, "0000-12-31 00:00:00"},
      {"2000-02-29", true, true, false, "2000-02-29 00:00:00"},
      {"2100-02-29", false, false, false, ""},
      {"2024-02-30", false, false, false, ""},
      {"24-03-05", false, false, false, ""},
      {"2024/03/05", false, false, false, ""},
      {"2024-03-05 24:00", false, false, false, ""},
      {"2024-03-05 10:60", false, false, false, ""},
      {"2024-03-05 10:2", false, false, false, ""},
      {"2024-03-05 10:20:30.1234", false, false, false, ""},
      {"2024-03-05x10:20", false, false, false, ""},
      {"2024-03-05 ", true, true, false, "2024-03-05 00:00:00"},
      {"2024-03-05T", false, false, false, ""},
      {"", false, false, false, ""},
      {"Ab*", false, false, false, ""},
      {"12", false, false, false, ""},
      {"12345678-01-01", false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TIsoTemporal value;
    ASSERT_EQ(TryParseIsoTemporal(c.text, value), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(value.HasDate, c.hasDate);
    EXPECT_EQ(value.HasTime, c.hasTime);
    // A time-only text has DayNumber 0, which is why it formats as 0000-12-31.
    EXPECT_EQ(FormatIsoDateTime(JoinDateTime(value.DayNumber, value.MsOfDay)), c.formatted);
  }
}

// 36001002 = 10 × 3600000 + 1 × 1000 + 2. 738887 is 2024-01-02: the day number of 2024-12-31,
// 739251, minus the 366 days of 2024, plus 2.
TEST(DateValueTest, TypedParsersAcceptOnlyTheirForm) {
  int32_t count;
  double dateTime;
  EXPECT_TRUE(TryParseIsoDate("2024-01-02", count));
  EXPECT_FALSE(TryParseIsoDate("2024-01-02 10:00", count));
  EXPECT_FALSE(TryParseIsoDate("10:00", count));
  EXPECT_TRUE(TryParseIsoTime("10:00:01.002", count));
  EXPECT_EQ(count, 36'001'002);
  EXPECT_FALSE(TryParseIsoTime("2024-01-02", count));
  // The date-time parser takes a bare date as midnight, but it refuses a time alone because that
  // has no day.
  EXPECT_TRUE(TryParseIsoDateTime("2024-01-02", dateTime));
  EXPECT_TRUE(TryParseIsoDateTime("2024-01-02 00:00:00.001", dateTime));
  EXPECT_EQ(dateTime, JoinDateTime(738'887, 1));
  EXPECT_FALSE(TryParseIsoDateTime("10:00", dateTime));
}

// Years are zero-padded to four digits and widen beyond that. Times drop the millisecond part when
// it is zero and pad it to three digits otherwise. A NaN date-time formats as an empty string.
TEST(DateValueTest, FormatsKeepEveryField) {
  EXPECT_EQ(FormatIsoDate(1), "0001-01-01");
  EXPECT_EQ(FormatIsoDate(0), "0000-12-31");
  EXPECT_EQ(FormatIsoDate(kMaxDay), "5879611-07-11");
  EXPECT_EQ(FormatIsoDate(kMinDay), "-5879610-06-22");
  EXPECT_EQ(FormatIsoTime(0), "00:00:00");
  EXPECT_EQ(FormatIsoTime(45'296'007), "12:34:56.007");
  EXPECT_EQ(FormatIsoDateTime(std::numeric_limits<double>::quiet_NaN()), "");
  // A step of 999983 ms gives 87 samples whose hour, minute, second and millisecond fields all
  // vary.
  for (int32_t ms = 0; ms < kMsPerDay; ms += 999'983) {
    int32_t back = -1;
    ASSERT_TRUE(TryParseIsoTime(FormatIsoTime(ms), back));
    ASSERT_EQ(back, ms);
  }
}

// A loose bound: it only shows that the clock converts with the right epoch and units into a
// plausible year.
TEST(DateValueTest, CurrentDateTimeIsARealDate) {
  int32_t dayNumber, msOfDay;
  ASSERT_TRUE(SplitDateTime(CurrentDateTimeMs(), dayNumber, msOfDay));
  int32_t year;
  int month, day;
  DecodeDayNumber(dayNumber, year, month, day);
  EXPECT_GE(year, 2024);
  EXPECT_LT(year, 2200);
}

}  // namespace
}  // namespace davuzi
