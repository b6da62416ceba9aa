// The strings handed out through one handle, released together by
// cacheCleanup or cacheClose: the pool's own storage. Strings are carved one
// after another from blocks the pool owns, so that handing one out costs the
// bump of an offset rather than a call of malloc, and a release frees a few
// blocks rather than every string. It takes no lock; the handle that owns a
// pool guards it (channels/handle_pool.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvik {

// One block of the pool: its header, then `capacity` bytes of strings.
struct alignas(8) PoolBlock {
  PoolBlock* next;  // the block retired before this one
  size_t capacity;
  size_t used;
};

struct StringPool {
  // The block that strings are carved from, or null before the first.
  PoolBlock* current = nullptr;
  // The blocks whose strings are handed out but which take no more: filled
  // ones, and those made for one string too large to share a block.
  PoolBlock* retired = nullptr;
  // The strings handed out since the last release.
  int32_t count = 0;
  // The room carved last, which alone can be given back.
  void* lastCarving = nullptr;
};

// Room for `bytes` bytes (ANSI or UTF-16 text), 8-byte aligned, that stays
// valid until the pool is released; null, with the pool as it was, when the
// heap refuses a block for it.
void* carveFromPool(StringPool& pool, size_t bytes);

// Takes back `carved` when it is not handed out after all (a read that found
// its bytes changed under it) and it is still the room carveFromPool gave
// last; room carved before it stays carved until the release.
void giveBackLastCarving(StringPool& pool, void* carved);

// Ends the life of every string handed out. `keepBlock` keeps the current
// block, emptied, for the strings to come (a cleanup: a host that cleans up
// often then allocates nothing); otherwise every block is freed (a close).
void releasePool(StringPool& pool, bool keepBlock);

// The static empty results, shared by every export; never freed or written.
extern const char emptyText[1];
extern const char16_t emptyTextW[1];

}  // namespace zelvik
