// The strings handed out through one handle, released together by
// cacheCleanup or cacheClose. Every pool of a channel is guarded by that
// channel's read lock, which is always the innermost lock taken.
#pragma once

#include <cstdint>

namespace zelvik {

struct ChannelHandle;

struct StringPool {
  void** items = nullptr;  // malloc'd strings, ANSI or UTF-16, in the order they were handed out
  int32_t count = 0;
  int32_t capacity = 0;
};

// Records `text`, a heap string about to be returned to the caller, in the
// handle's pool under the read lock. When the pool cannot grow the string is
// not recorded and the caller returns it all the same: it then lives until
// the process ends.
void poolAdd(ChannelHandle& handle, void* text);

// The pool's growth rule without the lock: appends `text` or leaves the pool
// as it was. Returns whether it was recorded.
bool appendToPool(StringPool& pool, void* text);

// Frees every pooled string and the array, under the read lock.
void cleanupPool(ChannelHandle& handle);

// The final release when the handle is destroyed, without the lock.
void releasePoolStorage(StringPool& pool);

// The static empty results, shared by every export; never freed or written.
extern const char emptyText[1];
extern const char16_t emptyTextW[1];

}  // namespace zelvik
