// Channels whose holders were killed: the memory still goes with the last
// close, and a data lock whose owner was killed goes to the next waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "channels/channel_open.h"
#include "frame/errors.h"
#include "support/child_process.h"
#include "support/names.h"
#include "unit/platform_objects.h"

namespace zelvik {
namespace {

using test::Mailbox;

// Opens the channel `args 0`, leaves a mark in its memory, takes its data
// lock when `args 2` says so, raises the flag of the mailbox `args 1` and
// waits to be killed.
ZELVIK_CHILD(holdChannelUntilKilled) {
  ChannelHandle* handle = openChannel(args.at(0).c_str(), 2);
  Mailbox mailbox(args.at(1));
  if (handle == nullptr || !mailbox.isOpen()) return 10;
  test::keepToTheEnd(handle);
  std::memcpy(handle->area.base + 100, "mark", 4);
  if (args.at(2) == "lock") platform::lockMutex(handle->dataLock.osHandle());
  mailbox.raise();
  test::sleepForever();
}

TEST(ChannelKill, AKilledHolderLeavesTheLastCloseToEmptyTheChannel) {
  const std::string name = test::uniqueName("killed-holder");
  ChannelHandle* handle = openChannel(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  Mailbox mailbox;
  test::ChildProcess holder("holdChannelUntilKilled", {name, mailbox.name(), "keep"});
  ASSERT_TRUE(mailbox.waitUntilRaised());
  EXPECT_EQ(std::memcmp(handle->area.base + 100, "mark", 4), 0);
  holder.kill();
  closeChannel(handle);

  handle = openChannel(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(processLastError.get(), CACHE_ALREADY_OPEN);  // the killed holder's count stays
  EXPECT_EQ(handle->area.base[100], 0);
  closeChannel(handle);
}

TEST(ChannelKill, ADataLockWhoseOwnerWasKilledGoesToTheNextWaiter) {
  const std::string name = test::uniqueName("killed-owner");
  ChannelHandle* handle = openChannel(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  Mailbox mailbox;
  test::ChildProcess owner("holdChannelUntilKilled", {name, mailbox.name(), "lock"});
  ASSERT_TRUE(mailbox.waitUntilRaised());

  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    platform::lockMutex(handle->dataLock.osHandle());
    granted = true;
    platform::unlockMutex(handle->dataLock.osHandle());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(granted);
  owner.kill();
  waiter.join();
  EXPECT_TRUE(granted);
  closeChannel(handle);
}

}  // namespace
}  // namespace zelvik
