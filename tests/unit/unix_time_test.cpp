/*
 * Checks the conversion of a calendar time to whole seconds since the start of 1970, on both sides
 * of that moment. The dates sit where such arithmetic tends to break: leap days, the limit of 32
 * bits and negative results.
 */
#include "util/unix_time.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

platform::CalendarTime utc(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second, uint16_t milliseconds = 0) {
  // The weekday is 0 whatever the date, though 1 January 1970 was a Thursday, so the expected
  // results hold only if the conversion disregards it.
  return {.year = year, .month = month, .dayOfWeek = 0, .day = day, .hour = hour, .minute = minute,
          .second = second, .milliseconds = milliseconds};
}

TEST(SystemTimeToUnix, KnownDates) {
  const struct {
    platform::CalendarTime time;
    int64_t seconds;
  } cases[] = {
      {utc(1970, 1, 1, 0, 0, 0), 0},
      {utc(2000, 1, 1, 0, 0, 0), 946684800},
      {utc(2024, 2, 29, 12, 34, 56), 1709210096},          // a leap day
      {utc(2038, 1, 19, 3, 14, 7), 2147483647},            // the last second of 32-bit time
      {utc(2038, 1, 19, 3, 14, 8), INT64_C(2147483648)},  // and the first past it
      {utc(2100, 3, 1, 0, 0, 0), INT64_C(4107542400)},    // 2100 is no leap year
      {utc(1969, 12, 31, 23, 59, 59), -1},
      {utc(1601, 1, 1, 0, 0, 0), INT64_C(-11644473600)},  // the start of file time
  };
  for (const auto& c : cases) {
    EXPECT_EQ(systemTimeToUnix(c.time), c.seconds)
        << c.time.year << '-' << c.time.month << '-' << c.time.day << ' ' << c.time.hour << ':' << c.time.minute
        << ':' << c.time.second;
  }
}

TEST(SystemTimeToUnix, TruncatesMillisecondsTowardZero) {
  EXPECT_EQ(systemTimeToUnix(utc(1970, 1, 1, 0, 0, 0, 999)), 0);
  EXPECT_EQ(systemTimeToUnix(utc(2000, 1, 1, 0, 0, 0, 999)), 946684800);
  // This moment is half a second before zero: truncation gives 0, where rounding down would give
  // -1.
  EXPECT_EQ(systemTimeToUnix(utc(1969, 12, 31, 23, 59, 59, 500)), 0);
}

}  // namespace
}  // namespace zelvik
