// Opening and closing channels, seen from inside: the registry slot, the
// mapped region and the pool of each handle.
#include "channels/channel_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "channels/handle_pool.h"
#include "channels/registry.h"
#include "frame/errors.h"
#include "support/child_process.h"
#include "support/names.h"

namespace zelvik {
namespace {

int32_t refCountOf(const ChannelHandle* handle) {
  registry::RegistryLock lock;
  return registry::slotHolds(lock.table(), handle->slotIndex, handle->name())
             ? registry::refCount(lock.table(), handle->slotIndex)
             : 0;
}

bool nameIsRegistered(const std::string& name) {
  registry::RegistryLock lock;
  for (int32_t slot = 0; slot < registry::kSlotCount; ++slot)
    if (registry::slotHolds(lock.table(), slot, name)) return true;
  return false;
}

TEST(ChannelOpen, SizeIsClampedToTwoToTwentyMegabytes) {
  struct Case {
    int32_t megabytes;
    uint32_t bytes;
  };
  const Case cases[] = {{0, 2u << 20}, {1, 2u << 20}, {-5, 2u << 20}, {2, 2u << 20},
                        {7, 7u << 20}, {20, 20u << 20}, {21, 20u << 20}, {1000, 20u << 20}};
  for (const Case& c : cases) {
    ChannelHandle* handle = openChannel(test::uniqueName("size").c_str(), c.megabytes);
    ASSERT_NE(handle, nullptr) << c.megabytes;
    EXPECT_EQ(handle->area.regionSize, c.bytes) << c.megabytes;
    closeChannel(handle);
  }
}

TEST(ChannelOpen, NewHandleStartsEmptyAndALaterOpenGetsTheFirstSize) {
  const std::string name = test::uniqueName("first-size");
  ChannelHandle* first = openChannel(name.c_str(), 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(processLastError.get(), CACHE_OK);
  EXPECT_EQ(first->lastError.get(), CACHE_OK);
  EXPECT_EQ(first->keyCursor.load(first->area).record, nullptr);
  EXPECT_EQ(first->keyCursor.load(first->area).index, -1);
  EXPECT_EQ(first->valueCursor.load(first->area).index, -1);
  EXPECT_EQ(first->stringPool.current, nullptr);
  ChannelHandle* second = openChannel(name.c_str(), 9);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(processLastError.get(), CACHE_ALREADY_OPEN);
  EXPECT_EQ(second->area.regionSize, 3u << 20);
  EXPECT_EQ(refCountOf(first), 2);
  closeChannel(second);
  EXPECT_EQ(refCountOf(first), 1);
  closeChannel(first);
  EXPECT_FALSE(nameIsRegistered(name));
}

// The child opens the channel, leaves a mark in its memory and ends without
// closing it.
ZELVIK_CHILD(markChannel) {
  ChannelHandle* handle = openChannel(args.at(0).c_str(), 2);
  if (handle == nullptr) return 10;
  test::keepToTheEnd(handle);
  const int status = processLastError.get() == CACHE_ALREADY_OPEN ? 0 : 11;
  std::memcpy(handle->area.base + 100, "mark", 4);
  return status;
}

TEST(ChannelOpen, TwoProcessesShareTheMemoryAndTheLastCloseEmptiesIt) {
  const std::string name = test::uniqueName("shared");
  ChannelHandle* handle = openChannel(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(test::runChild("markChannel", {name}), 0);
  EXPECT_EQ(std::memcmp(handle->area.base + 100, "mark", 4), 0);
  closeChannel(handle);

  // The child's count stays raised after its end, so the name is still
  // registered; the memory went with the last handle all the same.
  handle = openChannel(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(processLastError.get(), CACHE_ALREADY_OPEN);
  EXPECT_EQ(handle->area.base[100], 0);
  closeChannel(handle);
}

TEST(ChannelOpen, CloseReleasesEveryPooledString) {
  ChannelHandle* handle = openChannel(test::uniqueName("pool").c_str(), 2);
  ASSERT_NE(handle, nullptr);
  // Strings small and large: the large ones get blocks of their own.
  for (int i = 0; i < 5; ++i) ASSERT_NE(copyToPool(*handle, std::string(i % 2 == 0 ? 16 : 40000, 'v')), nullptr);
  EXPECT_EQ(handle->stringPool.count, 5);
  EXPECT_NE(handle->stringPool.retired, nullptr);
  cleanupPool(*handle);
  EXPECT_EQ(handle->stringPool.count, 0);
  EXPECT_EQ(handle->stringPool.retired, nullptr);
  EXPECT_NE(handle->stringPool.current, nullptr);  // kept for the strings to come
  cleanupPool(*handle);  // a second cleanup frees nothing
  ASSERT_NE(copyToPool(*handle, "again"), nullptr);
  EXPECT_EQ(handle->stringPool.count, 1);
  closeChannel(handle);  // the leak checker of the sanitizer build sees the rest
}

#ifdef _WIN32
TEST(ChannelOpen, NameThePlatformRefusesGivesNullAndLeavesTheRegistry) {
  const std::string name = test::uniqueName("back\\slash");
  processLastError.set(CACHE_OK);
  EXPECT_EQ(openChannel(name.c_str(), 2), nullptr);
  EXPECT_EQ(processLastError.get(), CACHE_SYSTEM_ERROR);
  EXPECT_FALSE(nameIsRegistered(name));
}
#endif

}  // namespace
}  // namespace zelvik
