/*
 * Checks both halves of error reporting: an object that keeps one error code, and the lookup from
 * a code to its name. Reading with get leaves the code in place, while take hands it out and puts
 * CACHE_OK back.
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

TEST(ErrorNames, EveryCodeHasItsName) {
  EXPECT_STREQ(errorName(CACHE_OK), "CACHE_OK");
  EXPECT_STREQ(errorName(CACHE_NO_FREE_SLOT), "CACHE_NO_FREE_SLOT");
  EXPECT_STREQ(errorName(CACHE_ALREADY_OPEN), "CACHE_ALREADY_OPEN");
  EXPECT_STREQ(errorName(CACHE_NOT_FOUND), "CACHE_NOT_FOUND");
  EXPECT_STREQ(errorName(CACHE_BAD_ARGUMENT), "CACHE_BAD_ARGUMENT");
  EXPECT_STREQ(errorName(CACHE_SYSTEM_ERROR), "CACHE_SYSTEM_ERROR");
  EXPECT_STREQ(errorName(CACHE_CHANNEL_FULL), "CACHE_CHANNEL_FULL");
  EXPECT_STREQ(errorName(CACHE_OUT_OF_MEMORY), "CACHE_OUT_OF_MEMORY");
  EXPECT_STREQ(errorName(CACHE_CHANNEL_DAMAGED), "CACHE_CHANNEL_DAMAGED");
  EXPECT_STREQ(errorName(CACHE_ENUM_FAILED), "CACHE_ENUM_FAILED");
  // A number that is no code gives a null pointer, so test the result before printing it.
  EXPECT_EQ(errorName(-2), nullptr);
}

}  // namespace
}  // namespace zelvik
