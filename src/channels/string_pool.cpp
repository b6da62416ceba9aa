#include "channels/string_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "frame/intervention.h"

namespace zelvik {

const char emptyText[1] = {0};
const char16_t emptyTextW[1] = {0};

namespace {

constexpr size_t kAlignment = 8;
// Blocks start small, for a handle that hands out a few strings between
// cleanups, and double up to the largest; a string of more than a quarter of
// the largest gets a block of its own, so that no block wastes more than a
// quarter of itself on the room a string could not use.
constexpr size_t kFirstBlockBytes = 1024;
constexpr size_t kLargestBlockBytes = 64 * 1024;
constexpr size_t kOwnBlockAbove = kLargestBlockBytes / 4;

size_t aligned(size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

uint8_t* bytesOf(PoolBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }

PoolBlock* newBlock(size_t capacity, PoolBlock* next) {
  // A size that cannot be added up without wrapping is refused as the heap
  // would refuse it.
  if (capacity > SIZE_MAX - sizeof(PoolBlock)) return nullptr;
  void* memory = allocateCopy(sizeof(PoolBlock) + capacity);
  if (memory == nullptr) return nullptr;
  return new (memory) PoolBlock{next, capacity, 0};
}

void freeChain(PoolBlock* block) {
  while (block != nullptr) {
    PoolBlock* next = block->next;
    std::free(block);
    block = next;
  }
}

static_assert(sizeof(PoolBlock) % kAlignment == 0, "the strings of a block start aligned");

}  // namespace

void* carveFromPool(StringPool& pool, size_t bytes) {
  if (bytes > SIZE_MAX - kAlignment) return nullptr;
  const size_t room = aligned(bytes);
  PoolBlock* current = pool.current;
  if (current != nullptr && current->capacity - current->used >= room) {
    void* carved = bytesOf(current) + current->used;
    current->used += room;
    ++pool.count;
    pool.lastCarving = carved;
    return carved;
  }
  if (room > kOwnBlockAbove) {
    PoolBlock* own = newBlock(room, pool.retired);
    if (own == nullptr) return nullptr;
    own->used = room;
    pool.retired = own;
    ++pool.count;
    pool.lastCarving = bytesOf(own);
    return bytesOf(own);
  }
  const size_t capacity = current == nullptr ? kFirstBlockBytes : std::min(2 * current->capacity, kLargestBlockBytes);
  PoolBlock* fresh = newBlock(std::max(capacity, room), nullptr);
  if (fresh == nullptr) return nullptr;
  if (current != nullptr) {
    current->next = pool.retired;
    pool.retired = current;
  }
  pool.current = fresh;
  fresh->used = room;
  ++pool.count;
  pool.lastCarving = bytesOf(fresh);
  return bytesOf(fresh);
}

void giveBackLastCarving(StringPool& pool, void* carved) {
  if (carved == nullptr || carved != pool.lastCarving) return;
  pool.lastCarving = nullptr;
  auto* bytes = static_cast<uint8_t*>(carved);
  PoolBlock* current = pool.current;
  if (current != nullptr && bytes >= bytesOf(current) && bytes < bytesOf(current) + current->used) {
    current->used = static_cast<size_t>(bytes - bytesOf(current));
  } else if (pool.retired != nullptr && bytesOf(pool.retired) == bytes) {
    PoolBlock* own = pool.retired;
    pool.retired = own->next;
    std::free(own);
  } else {
    return;
  }
  --pool.count;
}

void releasePool(StringPool& pool, bool keepBlock) {
  freeChain(pool.retired);
  pool.retired = nullptr;
  pool.count = 0;
  pool.lastCarving = nullptr;
  if (keepBlock && pool.current != nullptr) {
    pool.current->used = 0;
    return;
  }
  freeChain(pool.current);
  pool.current = nullptr;
}

}  // namespace zelvik
