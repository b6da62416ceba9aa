// Calendar time and its FILETIME count, the same on both sides of the seam.
#include <gtest/gtest.h>

#include <chrono>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

constexpr int64_t kFileTimeOf1970 = 116'444'736'000'000'000;

TEST(Clock, FileTimeCountsHundredNanosecondsSince1601) {
  struct Case {
    CalendarTime time;
    int64_t fileTime;
  };
  const Case cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1601, 3, 4, 1, 0, 0, 0, 1}, 50'976'000'010'000},  // past the 28 days of a February
      {{1970, 1, 4, 1, 0, 0, 0, 0}, kFileTimeOf1970},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125'963'012'967'890'000},  // a leap day of a year divisible by 400
      {{2024, 12, 2, 31, 23, 59, 59, 999}, 133'801'631'999'990'000},
      {{2024, 12, 6, 31, 23, 59, 59, 999}, 133'801'631'999'990'000},  // the day of the week is not read
  };
  for (const Case& c : cases) EXPECT_EQ(fileTimeOf(c.time), c.fileTime) << c.time.year << "-" << c.time.month;
}

TEST(Clock, ATimeThatNamesNoMomentGivesZero) {
  const CalendarTime invalid[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2000, 4, 0, 31, 0, 0, 0, 0},  {2000, 0, 0, 1, 0, 0, 0, 0},
      {2000, 13, 0, 1, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 1, 24, 0, 0, 0},
      {2000, 1, 0, 1, 0, 60, 0, 0},  {2000, 1, 0, 1, 0, 0, 60, 0},  {2000, 1, 0, 1, 0, 0, 0, 1000},
#ifndef _WIN32
      // Windows refuses a leap day of a common year too, but Wine takes it.
      {1900, 2, 0, 29, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},
#endif
  };
  for (const CalendarTime& time : invalid) {
    EXPECT_EQ(fileTimeOf(time), 0) << time.year << "-" << time.month << "-" << time.day << " " << time.hour << ":"
                                   << time.minute << ":" << time.second << "." << time.milliseconds;
  }
}

TEST(Clock, CurrentUtcTimeIsNowWithItsDayOfTheWeek) {
  const CalendarTime now = currentUtcTime();
  const int64_t fileTime = fileTimeOf(now);
  ASSERT_NE(fileTime, 0);
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t clockSeconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
  EXPECT_NEAR((fileTime - kFileTimeOf1970) / 10'000'000, clockSeconds, 5);
  const int64_t days = fileTime / (86'400 * 10'000'000LL);
  EXPECT_EQ(now.dayOfWeek, (days + 1) % 7);  // 1601-01-01 was a Monday
}

}  // namespace
}  // namespace zelvik::platform
