// The pool's growth rule.
#include "store/string_pool.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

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
