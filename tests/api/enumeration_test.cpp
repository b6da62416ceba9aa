// Listing a channel by position through the two cursors of a handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pair_order.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

class Enumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    name = uniqueName("enum");
    channel = lib().cacheInitA(name.c_str(), 2);
    ASSERT_NE(channel, nullptr);
  }
  void TearDown() override { lib().cacheClose(channel); }

  void store(std::initializer_list<const char*> keys) {
    for (const char* key : keys) lib().cacheSetA(channel, key, (std::string("value of ") + key).c_str());
  }
  std::string keyAt(int32_t position) { return lib().cacheKeyA(channel, position); }
  std::string valueAt(int32_t position) { return lib().cacheValueA(channel, position); }

  std::string name;
  zelvik_channel* channel = nullptr;
};

TEST_F(Enumeration, ListsInStorageOrderWithKeysAndValuesInterleaved) {
  store({"c", "a", "b"});
  std::vector<std::string> listed;
  for (int32_t i = 0; i < lib().cacheCount(channel); ++i) {
    listed.push_back(keyAt(i) + "=" + valueAt(i));
    EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"c=value of c", "a=value of a", "b=value of b"}));
  EXPECT_EQ(keyAt(1), "a");  // the same position again, walked from the start
  EXPECT_EQ(keyAt(1), "a");
}

// Every position past either end, on an empty channel and on one with a
// single pair: the empty text (never a null pointer) from all four forms,
// with the code of each: -5 from the key forms, -6 from the value forms.
TEST_F(Enumeration, PositionsOutOfRangeGiveEachExportsCode) {
  for (const int32_t pairs : {0, 1}) {
    if (pairs == 1) store({"only"});
    for (const int32_t position : {pairs, pairs + 1, -1, INT32_MAX, INT32_MIN}) {
      SCOPED_TRACE(testing::Message() << pairs << " pairs, position " << position);
      EXPECT_STREQ(lib().cacheKeyA(channel, position), "");
      EXPECT_EQ(lib().cacheError(channel), CACHE_NOT_FOUND);
      EXPECT_STREQ(lib().cacheValueA(channel, position), "");
      EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
      const char16_t* key = lib().cacheKeyW(channel, position);
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key[0], 0);
      EXPECT_EQ(lib().cacheError(channel), CACHE_NOT_FOUND);
      const char16_t* value = lib().cacheValueW(channel, position);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value[0], 0);
      EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
    }
  }
  EXPECT_EQ(keyAt(0), "only");  // the misses left the channel and its cursors usable
}

TEST_F(Enumeration, ADeleteBelowTheCursorKeepsItRight) {
  store({"a", "b", "c", "d"});
  EXPECT_EQ(keyAt(0), "a");
  EXPECT_EQ(keyAt(1), "b");  // the cursor now rests on c at 2
  lib().cacheDeleteA(channel, "a");
  EXPECT_EQ(keyAt(1), "c");
  EXPECT_EQ(keyAt(2), "d");
  lib().cacheSetA(channel, "b", "a longer value that moves c and d");
  if (kResizedPairsGoToTheEnd) {
    EXPECT_EQ(keyAt(0), "c");
    EXPECT_EQ(keyAt(1), "d");
    EXPECT_EQ(valueAt(2), "a longer value that moves c and d");
  } else {
    EXPECT_EQ(keyAt(0), "b");
    EXPECT_EQ(keyAt(1), "c");
    EXPECT_EQ(valueAt(2), "value of d");
  }
}

TEST_F(Enumeration, ACursorPastTheEndOfARemovalIsNotTrustedWhenPairsGrowBackOverIt) {
  lib().cacheSetA(channel, "a", "1");
  lib().cacheSetA(channel, "b", "2");
  EXPECT_EQ(keyAt(1), "b");  // the cursor now rests past b, at the end
  lib().cacheDeleteA(channel, "b");
  lib().cacheSetA(channel, "c", "3");
  lib().cacheSetA(channel, "d", "4");
  EXPECT_EQ(keyAt(1), "c");
  EXPECT_EQ(keyAt(2), "d");
  EXPECT_EQ(keyAt(0), "a");
}

ZELVIK_CHILD(replaceWithLongerValue) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 2);
  lib().cacheSetA(channel, args.at(1).c_str(), "a value much longer than the one before it");
  lib().cacheClose(channel);
  return 0;
}

TEST_F(Enumeration, ARecordMovedByAnotherProcessIsFoundAgain) {
  store({"first", "second", "third", "fourth"});
  EXPECT_EQ(keyAt(0), "first");
  EXPECT_EQ(keyAt(1), "second");  // the cursor rests on third
  ASSERT_EQ(runChild("replaceWithLongerValue", {name, "first"}), 0);
  // Where "first" went, nothing else moved: the cursor that rests on third
  // must not be taken to still name position 2.
  if (kResizedPairsGoToTheEnd) {
    EXPECT_EQ(keyAt(2), "fourth");
    EXPECT_EQ(keyAt(3), "first");
    EXPECT_EQ(valueAt(0), "value of second");
  } else {
    EXPECT_EQ(keyAt(2), "third");
    EXPECT_EQ(keyAt(3), "fourth");
    EXPECT_EQ(valueAt(0), "a value much longer than the one before it");
  }
}

TEST_F(Enumeration, EveryListedStringStaysValidUntilCleanup) {
  store({"x", "y"});
  const char* key = lib().cacheKeyA(channel, 0);
  const char* value = lib().cacheValueA(channel, 1);
  lib().cacheKeyA(channel, 1);
  EXPECT_STREQ(key, "x");
  EXPECT_STREQ(value, "value of y");
  EXPECT_EQ(lib().cacheCleanup(channel), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
