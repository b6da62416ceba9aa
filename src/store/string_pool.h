// The strings handed out through one handle, released together by
// cacheCleanup or cacheClose: the pool's own storage and growth rule. It
// takes no lock; the handle that owns a pool guards it (channels/handle_pool.h).
#pragma once

#include <cstdint>

namespace zelvik {

struct StringPool {
  void** items = nullptr;  // malloc'd strings, ANSI or UTF-16, in the order they were handed out
  int32_t count = 0;
  int32_t capacity = 0;
};

// Appends `text` or leaves the pool as it was. Returns whether it was
// recorded.
bool appendToPool(StringPool& pool, void* text);

// Frees every pooled string and the array, leaving an empty pool.
void freePooledStrings(StringPool& pool);

// The static empty results, shared by every export; never freed or written.
extern const char emptyText[1];
extern const char16_t emptyTextW[1];

}  // namespace zelvik
