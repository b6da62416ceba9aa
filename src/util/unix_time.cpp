/*
 * Turns a calendar time into seconds by subtracting two 100 ns tick counts and dividing the
 * difference; the current-time function clears the milliseconds, then goes through that same
 * conversion.
 */
#include "util/unix_time.h"

namespace zelvik {

namespace {
constexpr int64_t kFileTimeUnitsPerSecond = 10'000'000;  // a FILETIME counts 100 ns units
}

int64_t systemTimeToUnix(const platform::CalendarTime& utc) {
  const platform::CalendarTime epoch = {
      .year = 1970, .month = 1, .dayOfWeek = 0, .day = 1, .hour = 0, .minute = 0, .second = 0, .milliseconds = 0};
  return (platform::fileTimeOf(utc) - platform::fileTimeOf(epoch)) / kFileTimeUnitsPerSecond;
}

int64_t currentUnixTime() {
  platform::CalendarTime now = platform::currentUtcTime();
  now.milliseconds = 0;
  return systemTimeToUnix(now);
}

}  // namespace zelvik
