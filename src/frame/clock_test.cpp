// The seam's clocks against the system clock that the C++ library reads.
#include <gtest/gtest.h>

#include <chrono>

#include "frame/platform.h"
#include "frame/utc_seconds.h"

namespace zelvik::platform {
namespace {

int64_t systemClockSeconds() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
}

TEST(Clock, UnixSecondsAreTheSecondsOfTheSystemClock) {
  const int64_t before = systemClockSeconds();
  const int64_t seconds = unixSeconds();
  const int64_t after = systemClockSeconds();
  EXPECT_GE(seconds, before - 1);
  EXPECT_LE(seconds, after + 1);
}

// A month or a year counted from 0, or local time instead of UTC, would
// still look like a date; only the moment it names tells.
TEST(Clock, TheUtcTimeIsAValidDateThatNamesNow) {
  const int64_t before = unixSeconds();
  const UtcTime now = currentUtcTime();
  const int64_t after = unixSeconds();
  const std::optional<int64_t> named = test::secondsOf(now);
  ASSERT_TRUE(named.has_value()) << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
                                 << now.minute << ":" << now.second << "." << now.milliseconds;
  EXPECT_GE(*named, before - 1);
  EXPECT_LE(*named, after + 1);
}

}  // namespace
}  // namespace zelvik::platform
