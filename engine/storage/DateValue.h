// Dates and times in the engine's stored forms: a day number (1 January of year 1 is day 1,
// proleptic Gregorian), milliseconds since midnight, and a date-time double holding
// day number x 86,400,000 + milliseconds. Also the framework's TDateTime and ISO 8601 texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace davuzi {

constexpr int32_t kMsPerDay = 86'400'000;
// Day number of 1899-12-30, day 0 of the framework's TDateTime.
constexpr int32_t kDateDelta = 693'594;

// Calendar date of any day number. Day 0 is 0000-12-31; year 0 is 1 BC and a leap year,
// earlier years are negative (astronomical numbering).
void DecodeDayNumber(int32_t dayNumber, int32_t& year, int& month, int& day);
// Day number of a calendar date; false when the date does not exist or the day number
// would not fit 32 bits.
bool TryEncodeDayNumber(int64_t year, int month, int day, int32_t& dayNumber);
bool IsLeapYear(int64_t year);

// Time of day of a millisecond count; counts outside one day are taken modulo a day.
void DecodeTimeOfDay(int32_t ms, int& hour, int& minute, int& second, int& millisecond);
// False unless 0 <= hour < 24, minute and second < 60, millisecond < 1000.
bool TryEncodeTimeOfDay(int hour, int minute, int second, int millisecond, int32_t& ms);

// Splits a date-time double; a fraction of a millisecond is dropped. False for NaN,
// infinities and values whose day number does not fit 32 bits.
bool SplitDateTime(double dateTimeMs, int32_t& dayNumber, int32_t& msOfDay);
double JoinDateTime(int32_t dayNumber, int32_t msOfDay);

// The framework's TDateTime (days since 1899-12-30; the fraction, whatever the sign, is
// the time of day, so -1.25 is 1899-12-29 06:00) to and from a date-time double.
// The time is rounded to the millisecond.
bool TryTDateTimeToDateTime(double value, double& dateTimeMs);
double DateTimeToTDateTime(double dateTimeMs);

// ISO 8601 texts: "yyyy-mm-dd" (a year of 4 to 7 digits, "-" before it for years below 0;
// month and day of 1 or 2 digits), "hh:mm[:ss[.zzz]]" (hour of 1 or 2 digits, 1 to 3
// fraction digits), or a date and a time joined by a blank or 'T'. Blanks around the text
// are ignored.
struct TIsoTemporal {
  bool HasDate = false;
  bool HasTime = false;
  int32_t DayNumber = 0;  // 0 when the text has no date
  int32_t MsOfDay = 0;    // 0 when the text has no time
};
bool TryParseIsoTemporal(std::string_view text, TIsoTemporal& value);
bool TryParseIsoDate(std::string_view text, int32_t& dayNumber);
bool TryParseIsoTime(std::string_view text, int32_t& msOfDay);
// A date alone stands at midnight.
bool TryParseIsoDateTime(std::string_view text, double& dateTimeMs);

// "yyyy-mm-dd" for every day number; "hh:mm:ss", with ".zzz" when the milliseconds are
// not zero; both joined by a blank. A date-time that SplitDateTime refuses gives "".
std::string FormatIsoDate(int32_t dayNumber);
std::string FormatIsoTime(int32_t msOfDay);
std::string FormatIsoDateTime(double dateTimeMs);

// The local date and time now, as a date-time double.
double CurrentDateTimeMs();

}  // namespace davuzi
