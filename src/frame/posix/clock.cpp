// Time on POSIX: the tick count from the coarse monotonic clock, the Unix
// seconds and the UTC date from the real-time clock.
#include <time.h>

#include "frame/platform.h"

namespace zelvik::platform {

// The coarse clock is the one the kernel keeps at each timer interrupt: read
// from the vDSO without touching the hardware counter, a fraction of the
// fine clock's cost on every store, and its few milliseconds of resolution
// are still finer than the 10 to 16 ms of the Windows tick count that the
// stamps of a channel were made for.
uint32_t tickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const uint64_t millis = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(millis);
}

// tv_sec is the second that has begun, also before 1970: the nanoseconds
// are never negative.
int64_t unixSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

UtcTime currentUtcTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields;
  gmtime_r(&now.tv_sec, &fields);
  UtcTime time;
  time.year = static_cast<uint16_t>(fields.tm_year + 1900);
  time.month = static_cast<uint16_t>(fields.tm_mon + 1);
  time.day = static_cast<uint16_t>(fields.tm_mday);
  time.hour = static_cast<uint16_t>(fields.tm_hour);
  time.minute = static_cast<uint16_t>(fields.tm_min);
  time.second = static_cast<uint16_t>(fields.tm_sec);
  time.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
  return time;
}

}  // namespace zelvik::platform
