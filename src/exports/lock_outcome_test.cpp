// How a lock was taken, as the callers see it: acquired, from an owner that
// died holding it, or not at all. A failed wait lets nothing run on what the
// lock guards: every export that needs the channel's data lock returns its
// failure result with CACHE_SYSTEM_ERROR and leaves the memory and the
// journal as they were (where readers take no lock, they answer all the
// same), and every registry call that needs the registry lock fails the same
// way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_handle.h"
#include "channels/channel_open.h"
#include "exports/broken_lock.h"
#include "frame/attach.h"
#include "support/child_process.h"
#include "support/names.h"
#include "zelvik.h"

namespace zelvik {
namespace {

using platform::LockOutcome;

TEST(LockOutcome, ALockIsAcquiredFromNobodyAndFromALiveOwnerTakenFromADeadOneAndFailsWhenBroken) {
  const std::string name = test::uniqueName("outcome");
  platform::OsHandle mutex = platform::openMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(platform::lockMutex(mutex), LockOutcome::acquired);
  EXPECT_EQ(platform::lockMutex(mutex), LockOutcome::acquired);  // the owner again
  platform::unlockMutex(mutex);
  platform::unlockMutex(mutex);

  // The owner thread ends holding the lock: the next owner is told, even
  // when the tool looked at the lock in between, since the one who is told
  // completes what the dead owner left.
  std::thread([mutex] { platform::lockMutex(mutex); }).join();
  const platform::LockHolding looked = platform::probeMutex(name.c_str());
  if (!platform::kChannelsAreOurOwn) {
    EXPECT_EQ(looked.state, platform::LockState::free);
  }
  EXPECT_EQ(platform::lockMutex(mutex), LockOutcome::ownerDied);
  platform::unlockMutex(mutex);
  EXPECT_EQ(platform::lockMutex(mutex), LockOutcome::acquired);  // and it is a lock as before
  platform::unlockMutex(mutex);
  platform::closeMutex(mutex);

  EXPECT_EQ(platform::lockMutex(nullptr), LockOutcome::failed);
  test::BrokenLock broken;
  ASSERT_NE(broken.handle(), nullptr);
  EXPECT_EQ(platform::lockMutex(broken.handle()), LockOutcome::failed);
  EXPECT_EQ(platform::lockMutex(broken.handle()), LockOutcome::failed);
}

// Each export that takes the data lock, with how its result tells failure,
// and for the reads, which take no lock where the channel's objects are our
// own, how it tells the stored answer ("k" = "42").
struct Call {
  const char* name;
  std::function<bool(zelvik_channel*)> gaveItsFailureResult;
  std::function<bool(zelvik_channel*)> gaveTheAnswer = nullptr;  // null for a change
};

const Call kDataLockCalls[] = {
    {"cacheSetA", [](zelvik_channel* c) { return cacheSetA(c, "k", "7") == CACHE_SYSTEM_ERROR; }},
    {"cacheSetW", [](zelvik_channel* c) { return cacheSetW(c, u"k", u"7") == CACHE_SYSTEM_ERROR; }},
    {"cacheGetA", [](zelvik_channel* c) { return *cacheGetA(c, "k") == 0; },
     [](zelvik_channel* c) { return std::string(cacheGetA(c, "k")) == "42"; }},
    {"cacheGetW", [](zelvik_channel* c) { return *cacheGetW(c, u"k") == 0; },
     [](zelvik_channel* c) { return std::u16string(cacheGetW(c, u"k")) == u"42"; }},
    {"cacheGetIntA", [](zelvik_channel* c) { return cacheGetIntA(c, "k") == 0; },
     [](zelvik_channel* c) { return cacheGetIntA(c, "k") == 42; }},
    {"cacheGetDoubleA", [](zelvik_channel* c) { return cacheGetDoubleA(c, "k") == 0.0; },
     [](zelvik_channel* c) { return cacheGetDoubleA(c, "k") == 42.0; }},
    {"cacheLastUpdateA", [](zelvik_channel* c) { return cacheLastUpdateA(c, "k") == 0; },
     [](zelvik_channel* c) { return cacheLastUpdateA(c, "k") >= 0; }},
    {"cacheDeleteA", [](zelvik_channel* c) { return cacheDeleteA(c, "k") == CACHE_SYSTEM_ERROR; }},
    {"cacheWipeA", [](zelvik_channel* c) { return cacheWipeA(c, "") == CACHE_SYSTEM_ERROR; }},
    {"cacheExistsA", [](zelvik_channel* c) { return cacheExistsA(c, "k") == 0; },
     [](zelvik_channel* c) { return cacheExistsA(c, "k") == 1; }},
    {"cacheKeyA", [](zelvik_channel* c) { return *cacheKeyA(c, 0) == 0; },
     [](zelvik_channel* c) { return std::string(cacheKeyA(c, 0)) == "k"; }},
    {"cacheValueA", [](zelvik_channel* c) { return *cacheValueA(c, 0) == 0; },
     [](zelvik_channel* c) { return std::string(cacheValueA(c, 0)) == "42"; }},
    {"cacheKeyW", [](zelvik_channel* c) { return *cacheKeyW(c, 0) == 0; },
     [](zelvik_channel* c) { return std::u16string(cacheKeyW(c, 0)) == u"k"; }},
    {"cacheValueW", [](zelvik_channel* c) { return *cacheValueW(c, 0) == 0; },
     [](zelvik_channel* c) { return std::u16string(cacheValueW(c, 0)) == u"42"; }},
};

class FailedLock : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = openChannel(name.c_str(), 2);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(cacheSetA(handle->exported(), "k", "42"), CACHE_OK);
    ASSERT_NE(broken.handle(), nullptr);
  }
  void TearDown() override { closeChannel(handle); }

  std::vector<uint8_t> bytes() NO_THREAD_SAFETY_ANALYSIS {
    std::vector<uint8_t> all(handle->area.base, handle->area.base + handle->area.regionSize);
    all.insert(all.end(), handle->journal.base, handle->journal.base + handle->journal.size);
    return all;
  }

  std::string name = test::uniqueName("failed-lock");
  ChannelHandle* handle = nullptr;
  test::BrokenLock broken;
};

TEST_F(FailedLock, NoExportChangesTheAreaWithoutTheDataLock) {
  NamedLock working = handle->dataLock;
  handle->dataLock = NamedLock(broken.handle(), working.keeper());
  const std::vector<uint8_t> before = bytes();
  for (const Call& call : kDataLockCalls) {
    SCOPED_TRACE(call.name);
    cacheError(handle->exported());
    if (platform::kChannelsAreOurOwn && call.gaveTheAnswer) {
      EXPECT_TRUE(call.gaveTheAnswer(handle->exported()));
      EXPECT_EQ(cacheError(handle->exported()), CACHE_OK);
    } else {
      EXPECT_TRUE(call.gaveItsFailureResult(handle->exported()));
      EXPECT_EQ(cacheError(handle->exported()), CACHE_SYSTEM_ERROR);
    }
  }
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(cacheCount(handle->exported()), 1);  // the one read made without the lock
  handle->dataLock = working;
  EXPECT_EQ(cacheGetIntA(handle->exported(), "k"), 42);
}

TEST_F(FailedLock, WithoutTheReadLockACopyIsHandedOutUnpooledAndCleanupFails) {
  NamedLock working = handle->readLock;
  handle->readLock = NamedLock(broken.handle());
  const char* copy = cacheGetA(handle->exported(), "k");
  test::keepToTheEnd(copy);  // it lives until the process ends
  EXPECT_STREQ(copy, "42");
  EXPECT_EQ(cacheCleanup(handle->exported()), CACHE_SYSTEM_ERROR);
  EXPECT_EQ(cacheError(handle->exported()), CACHE_SYSTEM_ERROR);
  handle->readLock = working;
  EXPECT_EQ(cacheCleanup(handle->exported()), CACHE_OK);
}

TEST_F(FailedLock, NoRegistryCallRunsWithoutTheRegistryLock) {
  zelvik_channel* channel = handle->exported();
  NamedLock working = registryLock();
  registryLock() = NamedLock(broken.handle());
  const std::string other = test::uniqueName("unregistered");
  processLastError.set(CACHE_OK);
  EXPECT_EQ(cacheInitA(other.c_str(), 2), nullptr);
  EXPECT_EQ(cacheError(nullptr), CACHE_SYSTEM_ERROR);
  EXPECT_EQ(cacheChannelCount(), 0);
  EXPECT_EQ(cacheError(nullptr), CACHE_SYSTEM_ERROR);
  EXPECT_STREQ(cacheChannelByPosA(0), "");
  EXPECT_EQ(cacheError(nullptr), CACHE_SYSTEM_ERROR);
  EXPECT_EQ(cacheChannelRemoveA(name.c_str()), CACHE_SYSTEM_ERROR);
  EXPECT_EQ(cacheDebugEnable(channel, 5), CACHE_SYSTEM_ERROR);
  EXPECT_EQ(cacheError(channel), CACHE_SYSTEM_ERROR);
  registryLock() = working;
  // The registration is as it was: the removal did not run, nor the flag.
  EXPECT_EQ(cacheDebugEnable(channel, 0), 0);
}

}  // namespace
}  // namespace zelvik
