// The pool's blocks: where strings are carved, what a give-back and a
// release keep, and a heap that refuses.
#include "channels/string_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "frame/intervention_testing.h"

namespace zelvik {
namespace {

int blocksRefused = 0;

TEST(StringPool, StringsAreAlignedApartAndLiveUntilTheRelease) {
  StringPool pool;
  std::set<uintptr_t> starts;
  // Small strings share blocks; the large ones get their own.
  const size_t sizes[] = {1, 7, 8, 9, 300, 5000, 20000, 70000, 3};
  std::vector<char*> strings;
  for (size_t size : sizes) {
    auto* text = static_cast<char*>(carveFromPool(pool, size));
    ASSERT_NE(text, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text) % 8, 0u) << size;
    std::memset(text, static_cast<int>('a' + strings.size()), size);
    strings.push_back(text);
  }
  // No string was written over by a later one.
  for (size_t i = 0; i < strings.size(); ++i)
    for (size_t at = 0; at < sizes[i]; ++at) ASSERT_EQ(strings[i][at], static_cast<char>('a' + i)) << i;
  EXPECT_EQ(pool.count, static_cast<int32_t>(std::size(sizes)));
  releasePool(pool, false);
  EXPECT_EQ(pool.current, nullptr);
  EXPECT_EQ(pool.retired, nullptr);
  EXPECT_EQ(pool.count, 0);
}

TEST(StringPool, OnlyTheLastCarvingIsGivenBack) {
  StringPool pool;
  void* first = carveFromPool(pool, 16);
  void* second = carveFromPool(pool, 16);
  giveBackLastCarving(pool, first);  // not the last: stays
  EXPECT_EQ(pool.count, 2);
  giveBackLastCarving(pool, second);
  EXPECT_EQ(pool.count, 1);
  EXPECT_EQ(carveFromPool(pool, 16), second);  // its room is carved again
  void* large = carveFromPool(pool, 40000);
  giveBackLastCarving(pool, large);  // its own block goes
  EXPECT_EQ(pool.retired, nullptr);
  EXPECT_EQ(pool.count, 2);
  releasePool(pool, false);
}

TEST(StringPool, ACleanupKeepsOneEmptyBlock) {
  StringPool pool;
  void* first = carveFromPool(pool, 100);
  carveFromPool(pool, 40000);
  releasePool(pool, true);
  EXPECT_EQ(pool.retired, nullptr);
  ASSERT_NE(pool.current, nullptr);
  EXPECT_EQ(pool.current->used, 0u);
  EXPECT_EQ(carveFromPool(pool, 100), first);
  releasePool(pool, false);
}

TEST(StringPool, AHeapThatRefusesLeavesThePoolAsItWas) {
  StringPool pool;
  ASSERT_NE(carveFromPool(pool, 10), nullptr);
  intervention::allocateCopy = [](size_t) -> void* {
    ++blocksRefused;
    return nullptr;
  };
  EXPECT_NE(carveFromPool(pool, 10), nullptr);       // room in the block: no heap asked
  EXPECT_EQ(carveFromPool(pool, 1 << 20), nullptr);  // a block of its own
  EXPECT_EQ(carveFromPool(pool, 3000), nullptr);     // past what the block has left
  EXPECT_EQ(carveFromPool(pool, SIZE_MAX), nullptr);
  intervention::allocateCopy = nullptr;
  EXPECT_EQ(blocksRefused, 2);
  EXPECT_EQ(pool.count, 2);
  EXPECT_EQ(pool.retired, nullptr);
  releasePool(pool, false);
}

TEST(StringPool, EmptyResultsAreEmpty) {
  EXPECT_EQ(emptyText[0], 0);
  EXPECT_EQ(emptyTextW[0], 0);
}

}  // namespace
}  // namespace zelvik
