// The frame as a host sees it: the version and the two kinds of last error.
#include <gtest/gtest.h>

#include "support/library.h"

namespace zelvik::test {
namespace {

TEST(Frame, VersionIs4035) { EXPECT_EQ(lib().cacheVersion(), 4035); }

TEST(Frame, ProcessLastErrorStartsAtZero) {
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
