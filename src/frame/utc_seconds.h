// The Unix seconds of a UTC date and time, by the C++ library's calendar: the
// yardstick the tests hold the seam's clocks and the fault report's time line
// against.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "frame/platform.h"

namespace zelvik::test {

// Nothing when the fields name no date; the milliseconds are not counted.
inline std::optional<int64_t> secondsOf(const platform::UtcTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{time.month}, day{time.day}};
  if (!date.ok() || time.hour >= 24 || time.minute >= 60 || time.second > 60 || time.milliseconds >= 1000) {
    return std::nullopt;
  }
  return (sys_days{date} + hours{time.hour} + minutes{time.minute} + seconds{time.second}).time_since_epoch().count();
}

}  // namespace zelvik::test
