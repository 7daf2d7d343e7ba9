/*
 * Converts between calendar dates, times of day, the millisecond date-time double, the framework's
 * TDateTime and ISO 8601 text. Every conversion passes through the day number: the civil helpers
 * count days from 1970-01-01, and the public functions shift that count by kUnixEpochDayNumber.
 * Parsing fills a TIsoTemporal from a date part, a time part or both, each checked by the Try
 * encoders. Formatting splits the double into day number and milliseconds, then decodes each part.
 */
#include "engine/storage/DateValue.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace davuzi {

namespace {

// Day number of 1970-01-01; the civil conversions below count days from there.
constexpr int64_t kUnixEpochDayNumber = 719'163;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from 1 March, so the leap day is the last day of a year and January and
  // February belong to the year before. For 1970-01-01: year 1969, era 4, year of era 369, day of
  // year 306, day of era 135,080, and 4 x 146,097 + 135,080 - 719,468 = 0.
  year -= month <= 2;
  // Rounds down for negative years, so each era of 400 years (146,097 days) starts at a year
  // divisible by 400.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - 719'468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719'468;
  // The same rounding down as in DaysFromCivil, applied to days counted from the start of era 0.
  const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const int64_t dayOfEra = days - era * 146'097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months counted from March: 0 is March, and 10 and 11 are January and February, which add one
  // to the year below.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; TryEncodeDayNumber checks that before it calls.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // Rounds toward minus infinity, where C++ division truncates toward zero: FloorDiv(-1,
  // 86,400,000) is -1, not 0.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads minDigits..maxDigits decimal digits at `pos`.
bool ReadDigits(std::string_view text, size_t& pos, int minDigits, int maxDigits, int64_t& value) {
  value = 0;
  int count = 0;
  while (pos < text.size() && IsDigit(text[pos]) && count < maxDigits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  // Also fails when another digit follows the maximum, so "12345678" is refused as a year instead
  // of being split.
  return count >= minDigits && (pos >= text.size() || !IsDigit(text[pos]));
}

bool ParseDatePart(std::string_view text, size_t& pos, int32_t& dayNumber) {
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  int64_t year, month, day;
  if (!ReadDigits(text, pos, 4, 7, year)) return false;
  if (pos >= text.size() || text[pos] != '-') return false;
  ++pos;
  if (!ReadDigits(text, pos, 1, 2, month)) return false;
  if (pos >= text.size() || text[pos] != '-') return false;
  ++pos;
  if (!ReadDigits(text, pos, 1, 2, day)) return false;
  // A leading '-' negates the year of 4 to 7 digits; the encoder then refuses dates that do not
  // exist, such as 2023-02-29.
  return TryEncodeDayNumber(negative ? -year : year, static_cast<int>(month),
                            static_cast<int>(day), dayNumber);
}

bool ParseTimePart(std::string_view text, size_t& pos, int32_t& msOfDay) {
  int64_t hour, minute, second = 0, fraction = 0;
  if (!ReadDigits(text, pos, 1, 2, hour)) return false;
  if (pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadDigits(text, pos, 2, 2, minute)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadDigits(text, pos, 2, 2, second)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      const size_t start = pos;
      if (!ReadDigits(text, pos, 1, 3, fraction)) return false;
      // Scales the fraction to milliseconds by its digit count: ".5" reads 5 and becomes 500, and
      // ".05" becomes 50.
      for (size_t digits = pos - start; digits < 3; ++digits) fraction *= 10;
    }
  }
  return TryEncodeTimeOfDay(static_cast<int>(hour), static_cast<int>(minute),
                            static_cast<int>(second), static_cast<int>(fraction), msOfDay);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsLeapYear(int64_t year) {
  // Also holds for years at or below 0: -4 % 4 is 0 in C++, so years 0 and -4 are leap years.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void DecodeDayNumber(int32_t dayNumber, int32_t& year, int& month, int& day) {
  int64_t fullYear;
  // Day numbers count from year 1 and the civil helpers from 1970, so the epoch's day number is
  // subtracted first.
  CivilFromDays(int64_t{dayNumber} - kUnixEpochDayNumber, fullYear, month, day);
  // Every 32-bit day number lies within about 5.9 million years of year 1.
  year = static_cast<int32_t>(fullYear);
}

bool TryEncodeDayNumber(int64_t year, int month, int day, int32_t& dayNumber) {
  // Beyond this the day number cannot fit 32 bits anyway; keeps the arithmetic in range.
  constexpr int64_t kYearLimit = 6'000'000;
  if (year < -kYearLimit || year > kYearLimit) return false;
  // The year limit is checked first, so DaysInMonth and DaysFromCivil only ever see years in
  // range.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  const int64_t number = DaysFromCivil(year, month, day) + kUnixEpochDayNumber;
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    return false;
  dayNumber = static_cast<int32_t>(number);
  return true;
}

void DecodeTimeOfDay(int32_t ms, int& hour, int& minute, int& second, int& millisecond) {
  // Rounds down rather than truncating, so negative counts wrap into the day: -1 gives 86,399,999,
  // which decodes as 23:59:59.999.
  const int32_t inDay = static_cast<int32_t>(ms - FloorDiv(ms, kMsPerDay) * kMsPerDay);
  hour = inDay / 3'600'000;
  minute = inDay / 60'000 % 60;
  second = inDay / 1000 % 60;
  millisecond = inDay % 1000;
}

bool TryEncodeTimeOfDay(int hour, int minute, int second, int millisecond, int32_t& ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  ms = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

bool SplitDateTime(double dateTimeMs, int32_t& dayNumber, int32_t& msOfDay) {
  // The usual case, a non-negative value within every day number: the cast is the floor.
  if (dateTimeMs >= 0 && dateTimeMs < static_cast<double>(kMsPerDay) * std::numeric_limits<int32_t>::max()) {
    const auto totalMs = static_cast<int64_t>(dateTimeMs);
    dayNumber = static_cast<int32_t>(totalMs / kMsPerDay);
    msOfDay = static_cast<int32_t>(totalMs % kMsPerDay);
    return true;
  }
  if (!std::isfinite(dateTimeMs)) return false;
  const double whole = std::floor(dateTimeMs);
  const double days = std::floor(whole / kMsPerDay);
  // The day count is checked while still a double, so the int64 conversion below stays in range.
  if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
    return false;
  // |whole| < 2^31 * 86,400,000 < 2^63, so the conversion is exact and in range.
  const int64_t totalMs = static_cast<int64_t>(whole);
  // For -1.5 ms: whole is -2, day is -1, and msOfDay is -2 + 86,400,000 = 86,399,998.
  const int64_t day = FloorDiv(totalMs, kMsPerDay);
  if (day < std::numeric_limits<int32_t>::min() || day > std::numeric_limits<int32_t>::max())
    return false;
  dayNumber = static_cast<int32_t>(day);
  msOfDay = static_cast<int32_t>(totalMs - day * kMsPerDay);
  return true;
}

double JoinDateTime(int32_t dayNumber, int32_t msOfDay) {
  // Multiplied in 64 bits, since a day number times 86,400,000 overflows 32 bits.
  return static_cast<double>(int64_t{dayNumber} * kMsPerDay + msOfDay);
}

bool TryTDateTimeToDateTime(double value, double& dateTimeMs) {
  if (!std::isfinite(value)) return false;
  const double days = std::trunc(value);
  // Keeps the day number within 32 bits once kDateDelta is added; the roll-over to midnight below
  // can still add one day, hence the second check.
  if (days < -double{kDateDelta} + std::numeric_limits<int32_t>::min() ||
      days > std::numeric_limits<int32_t>::max() - double{kDateDelta})
    return false;
  int64_t dayNumber = static_cast<int64_t>(days) + kDateDelta;
  // The absolute fraction is the time whatever the sign. For -1.25: days is -1, the day number is
  // 693,593 and ms is 21,600,000, which is 06:00 on 1899-12-29.
  int64_t ms = std::llround(std::fabs(value - days) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms = 0;
    ++dayNumber;
  }
  if (dayNumber > std::numeric_limits<int32_t>::max()) return false;
  dateTimeMs = static_cast<double>(dayNumber * kMsPerDay + ms);
  return true;
}

double DateTimeToTDateTime(double dateTimeMs) {
  int32_t dayNumber, msOfDay;
  if (!SplitDateTime(dateTimeMs, dayNumber, msOfDay)) return dateTimeMs;
  const double days = static_cast<double>(int64_t{dayNumber} - kDateDelta);
  const double fraction = static_cast<double>(msOfDay) / kMsPerDay;
  // Days before 1899-12-30 take the fraction away from zero, matching TryTDateTimeToDateTime: day
  // 693,593 at 06:00 gives -1 - 0.25 = -1.25.
  return days >= 0 ? days + fraction : days - fraction;
}

bool TryParseIsoTemporal(std::string_view text, TIsoTemporal& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  TIsoTemporal result;
  size_t pos = 0;
  // A time has its colon within the first three characters; a date never does.
  const size_t colon = text.find(':');
  // "9:30" and "12:30" take the time path. In "2024-01-02 12:30" the first colon is at index 13,
  // so the date is read first.
  const bool startsWithTime = colon != std::string_view::npos && colon <= 2;
  if (!startsWithTime) {
    if (!ParseDatePart(text, pos, result.DayNumber)) return false;
    result.HasDate = true;
    if (pos < text.size()) {
      if (text[pos] != ' ' && text[pos] != 'T') return false;
      if (++pos == text.size()) return false;  // a separator without a time
    }
  }
  if (pos < text.size()) {
    if (!ParseTimePart(text, pos, result.MsOfDay)) return false;
    result.HasTime = true;
  }
  // Any character left over fails the parse, as does text that was only blanks.
  if (pos != text.size() || (!result.HasDate && !result.HasTime)) return false;
  value = result;
  return true;
}

bool TryParseIsoDate(std::string_view text, int32_t& dayNumber) {
  TIsoTemporal value;
  if (!TryParseIsoTemporal(text, value) || !value.HasDate || value.HasTime) return false;
  dayNumber = value.DayNumber;
  return true;
}

bool TryParseIsoTime(std::string_view text, int32_t& msOfDay) {
  TIsoTemporal value;
  if (!TryParseIsoTemporal(text, value) || value.HasDate || !value.HasTime) return false;
  msOfDay = value.MsOfDay;
  return true;
}

bool TryParseIsoDateTime(std::string_view text, double& dateTimeMs) {
  TIsoTemporal value;
  // The time is optional here, and a missing one leaves MsOfDay at 0.
  if (!TryParseIsoTemporal(text, value) || !value.HasDate) return false;
  dateTimeMs = JoinDateTime(value.DayNumber, value.MsOfDay);
  return true;
}

std::string FormatIsoDate(int32_t dayNumber) {
  int32_t year;
  int month, day;
  DecodeDayNumber(dayNumber, year, month, day);
  char buffer[32];
  const int64_t absYear = year < 0 ? -int64_t{year} : year;
  // %04lld pads the year to at least four digits, and the sign goes before the padding: year -5
  // gives "-0005".
  std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02d", year < 0 ? "-" : "",
                static_cast<long long>(absYear), month, day);
  return buffer;
}

std::string FormatIsoTime(int32_t msOfDay) {
  int hour, minute, second, millisecond;
  DecodeTimeOfDay(msOfDay, hour, minute, second, millisecond);
  char buffer[32];
  if (millisecond != 0)
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
  else
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
  return buffer;
}

std::string FormatIsoDateTime(double dateTimeMs) {
  int32_t dayNumber, msOfDay;
  // NaN, infinities and day numbers beyond 32 bits give the empty string.
  if (!SplitDateTime(dateTimeMs, dayNumber, msOfDay)) return "";
  return FormatIsoDate(dayNumber) + ' ' + FormatIsoTime(msOfDay);
}

double CurrentDateTimeMs() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The milliseconds come from the clock and the rest from local time. Before 1970 this remainder
  // can be negative, hence the + 1000 below.
  const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  int32_t dayNumber = 0, msOfDay = 0;
  TryEncodeDayNumber(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday, dayNumber);
  // A leap second (tm_sec 60) is folded into the last second of the minute.
  TryEncodeTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(ms < 0 ? ms + 1000 : ms), msOfDay);
  return JoinDateTime(dayNumber, msOfDay);
}

}  // namespace davuzi
