/*
 * Checks that taking a last error returns the stored code once and leaves CACHE_OK behind.
 */
#include "frame/errors.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(LastError, TakeReadsAndClears) {
  LastError error;
  error.set(CACHE_NOT_FOUND);
  EXPECT_EQ(error.get(), CACHE_NOT_FOUND);
  EXPECT_EQ(error.take(), CACHE_NOT_FOUND);
  EXPECT_EQ(error.take(), CACHE_OK);
}

}  // namespace
}  // namespace zelvik
