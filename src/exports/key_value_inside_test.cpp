// Key/value behaviour that needs the test build's hooks or a look inside the
// handle: stamps across a wrap of the tick counter, and the pool entries of
// the UTF-16 getters.
#include "operations/key_value.h"

#include <gtest/gtest.h>

#include "channels/channel_open.h"
#include "frame/intervention_testing.h"
#include "frame/named_lock.h"
#include "support/names.h"

namespace zelvik {
namespace {

uint32_t fakeTick = 0;
uint32_t readFakeTick() { return fakeTick; }

class KeyValueInside : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = openChannel(test::uniqueName("inside").c_str(), 2);
    ASSERT_NE(handle, nullptr);
    intervention::tickSource = readFakeTick;
  }
  void TearDown() override {
    intervention::tickSource = nullptr;
    closeChannel(handle);
  }
  void store(const char* key, const char* value) {
    LockHold hold(handle->dataLock);
    ASSERT_EQ(storePairLocked(*handle, key, value), CACHE_OK);
  }

  ChannelHandle* handle = nullptr;
};

TEST_F(KeyValueInside, ElapsedTimeCountsAcrossAWrapOfTheTickCounter) {
  fakeTick = 0xFFFFFF00u;
  store("k", "v");
  fakeTick = 0x100u;
  EXPECT_EQ(millisecondsSinceStore(*handle, "k"), 0x200u);
  fakeTick = 0xFFFFFF00u;  // 2^32 ms later: the count starts again
  EXPECT_EQ(millisecondsSinceStore(*handle, "k"), 0u);
  fakeTick = 5000;
  store("k", "v");  // an equal store renews the stamp
  fakeTick = 5007;
  EXPECT_EQ(millisecondsSinceStore(*handle, "k"), 7u);
}

TEST_F(KeyValueInside, AWideGetPoolsTheAnsiCopyAndTheWideCopy) {
  store("k", "v");
  zelvik_channel* channel = handle->exported();
  cacheGetW(channel, u"k");
  EXPECT_EQ(handle->stringPool.count, 2);
  cacheGetW(channel, u"missing");
  EXPECT_EQ(handle->stringPool.count, 2);
  cacheKeyW(channel, 0);
  cacheValueW(channel, 0);
  EXPECT_EQ(handle->stringPool.count, 6);
  cacheGetA(channel, "missing");
  EXPECT_EQ(handle->stringPool.count, 6);
}

TEST_F(KeyValueInside, AValueCopyTheHeapCannotSupplyIsReported) {
  store("k", "v");
  intervention::allocateCopy = [](size_t) -> void* { return nullptr; };
  EXPECT_STREQ(cacheGetA(handle->exported(), "k"), "");
  EXPECT_EQ(handle->lastError.get(), CACHE_OUT_OF_MEMORY);
  EXPECT_STREQ(cacheKeyA(handle->exported(), 0), "");
  EXPECT_EQ(handle->lastError.get(), CACHE_OUT_OF_MEMORY);
  intervention::allocateCopy = nullptr;
  EXPECT_STREQ(cacheGetA(handle->exported(), "k"), "v");
  EXPECT_EQ(handle->stringPool.count, 1);
}

}  // namespace
}  // namespace zelvik
