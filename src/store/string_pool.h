// The strings handed out through one handle, released together by
// cacheCleanup or cacheClose. Guarded by the channel's read lock.
#pragma once

#include <cstdint>

namespace zelvik {

struct StringPool {
  void** items = nullptr;  // malloc'd strings, ANSI or UTF-16, in the order they were handed out
  int32_t count = 0;
  int32_t capacity = 0;
};

}  // namespace zelvik
