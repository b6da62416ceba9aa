// The pool's growth rule and its release.
#include "store/string_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelvik {
namespace {

char* heapText(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

TEST(StringPool, GrowsToOneThenTwiceTheCount) {
  StringPool pool;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(appendToPool(pool, heapText("x")));
    capacities.push_back(pool.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(pool.count, 5);
  for (int i = 0; i < pool.count; ++i) std::free(pool.items[i]);
  releasePoolStorage(pool);
  EXPECT_EQ(pool.items, nullptr);
  EXPECT_EQ(pool.capacity, 0);
}

TEST(StringPool, RefusesGrowthBeyondTheLargestArray) {
  void* entry = nullptr;
  StringPool pool{&entry, 0x10000000, 0x10000000};  // doubling would pass 0x1FFFFFFF
  EXPECT_FALSE(appendToPool(pool, nullptr));
  EXPECT_EQ(pool.items, &entry);
  EXPECT_EQ(pool.count, 0x10000000);
}

TEST(StringPool, EmptyResultsAreEmpty) {
  EXPECT_EQ(emptyText[0], 0);
  EXPECT_EQ(emptyTextW[0], 0);
}

}  // namespace
}  // namespace zelvik
