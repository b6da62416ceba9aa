#include "store/string_pool.h"

#include <cstdlib>

namespace zelvik {

const char emptyText[1] = {0};
const char16_t emptyTextW[1] = {0};

namespace {
// Beyond this many entries the array's size in bytes would overflow on a
// 32-bit target.
constexpr int64_t kLargestCapacity = 0x1FFFFFFF;
}  // namespace

bool appendToPool(StringPool& pool, void* text) {
  if (pool.count == pool.capacity) {
    const int64_t grown = pool.capacity == 0 ? 1 : 2 * static_cast<int64_t>(pool.count);
    if (grown > kLargestCapacity) return false;
    void* items = std::realloc(pool.items, static_cast<size_t>(grown) * sizeof(void*));
    if (items == nullptr) return false;
    pool.items = static_cast<void**>(items);
    pool.capacity = static_cast<int32_t>(grown);
  }
  pool.items[pool.count++] = text;
  return true;
}

void freePooledStrings(StringPool& pool) {
  for (int32_t i = 0; i < pool.count; ++i) std::free(pool.items[i]);
  std::free(pool.items);
  pool = StringPool{};
}

}  // namespace zelvik
