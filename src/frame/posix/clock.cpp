// Time on POSIX: the tick count from the monotonic clock, calendar time from
// the real-time clock, and FILETIME arithmetic done by hand.
#include <time.h>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

constexpr int64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kDaysFrom1601To1970 = 134'774;

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The range and the checks of Windows' SystemTimeToFileTime; the day of the
// week is not looked at.
bool isValid(const CalendarTime& time) {
  return time.year >= 1601 && time.year <= 30827 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
         time.day <= daysInMonth(time.year, time.month) && time.hour < 24 && time.minute < 60 && time.second < 60 &&
         time.milliseconds < 1000;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
int64_t daysSince1970(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - 719'468;
}

}  // namespace

uint32_t tickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t millis = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(millis);
}

CalendarTime currentUtcTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields;
  gmtime_r(&now.tv_sec, &fields);
  return {static_cast<uint16_t>(fields.tm_year + 1900), static_cast<uint16_t>(fields.tm_mon + 1),
          static_cast<uint16_t>(fields.tm_wday),        static_cast<uint16_t>(fields.tm_mday),
          static_cast<uint16_t>(fields.tm_hour),        static_cast<uint16_t>(fields.tm_min),
          static_cast<uint16_t>(fields.tm_sec),         static_cast<uint16_t>(now.tv_nsec / 1'000'000)};
}

// Like SystemTimeToFileTime, a time that names no real moment gives 0.
int64_t fileTimeOf(const CalendarTime& time) {
  if (!isValid(time)) return 0;
  const int64_t days = daysSince1970(time.year, time.month, time.day) + kDaysFrom1601To1970;
  const int64_t seconds = days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
  return seconds * kFileTimeUnitsPerSecond + time.milliseconds * 10'000;
}

}  // namespace zelvik::platform
