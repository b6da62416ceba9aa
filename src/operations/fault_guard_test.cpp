// The fault guard seen from inside: faults in guarded work with and without
// locks held, nested guards, C++ exceptions, many faults and several threads,
// and faults outside every guard.
#include "fault/fault_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/channel_handle.h"
#include "fault/fault_log_fixture.h"
#include "frame/errors.h"
#include "frame/intervention_testing.h"
#include "operations/pair_count.h"
#include "channels/handle_pool.h"
#include "support/child_process.h"
#include "support/fault_checks.h"
#include "support/inaccessible_page.h"
#include "support/names.h"
#include "util/little_endian.h"

namespace zelvik {
namespace {

using test::FaultLogTest;
using test::inaccessiblePage;
using test::runChild;
using Names = std::vector<std::string>;

// Takes each named lock from another thread and gives it back; exits with
// kLocksTaken when every one could be taken within five seconds, 3 when one
// could not. (Not 0: a process that Wine ends after a fault it could not
// dispatch may report 0.)
constexpr int kLocksTaken = 7;
ZELVIK_CHILD(takeNamedLocks) {
  for (const std::string& name : args) {
    platform::OsHandle mutex = platform::openMutex(name.c_str());
    if (mutex == nullptr) return 2;
    auto taken = std::async(std::launch::async, [mutex] {
      platform::lockMutex(mutex);
      platform::unlockMutex(mutex);
    });
    if (taken.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::_Exit(3);
    platform::closeMutex(mutex);
  }
  return kLocksTaken;
}

// A handle with real locks of unique names over a record area of its own.
struct HandMadeChannel {
  std::string dataLockName = test::uniqueName("guard-data");
  std::string readLockName = test::uniqueName("guard-read");
  uint8_t area[64] = {};
  ChannelHandle handle;

  HandMadeChannel() {
    handle.dataLock = NamedLock(platform::openMutex(dataLockName.c_str()));
    handle.readLock = NamedLock(platform::openMutex(readLockName.c_str()));
    handle.area = {area, sizeof area};
  }
  ~HandMadeChannel() {
    platform::closeMutex(handle.dataLock.osHandle());
    platform::closeMutex(handle.readLock.osHandle());
  }
  bool locksAreFree() const { return runChild("takeNamedLocks", {dataLockName, readLockName}) == kLocksTaken; }
};

ChannelHandle* unmappedHandle() { return reinterpret_cast<ChannelHandle*>(inaccessiblePage()); }

// A guarded entry that faults in the pool, while it holds the data lock and
// the pool holds its lock: the pool's block lies in the inaccessible page.
const char* faultInsidePoolAdd(ChannelHandle& handle) {
  handle.stringPool.current = reinterpret_cast<PoolBlock*>(inaccessiblePage());
  return fault::runGuarded("cacheKeyA", static_cast<const char*>(emptyText), [&handle]() -> const char* {
    fault::takeLock(handle.dataLock);
    copyToPool(handle, "copy");
    fault::releaseLock(handle.dataLock);
    return "finished";
  });
}

int32_t faultOnce() { return countPairs(unmappedHandle()); }

class FaultGuardTest : public FaultLogTest {};

TEST_F(FaultGuardTest, WorkThatEndsNormallyReturnsItsResultAndReportsNothing) {
  HandMadeChannel channel;
  storeU32(channel.area + layout::kUsedBytes, 44);
  storeU32(channel.area + layout::kRecordCount, 2);
  EXPECT_EQ(countPairs(&channel.handle), 2);
  EXPECT_EQ(fault::runGuarded("cacheSetA", -1, [] { return 7; }), 7);
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(logExists());
  EXPECT_TRUE(channel.locksAreFree());
}

TEST_F(FaultGuardTest, FaultThroughAnUnmappedHandleIsReportedAndTheCountFails) {
  processLastError.set(CACHE_NOT_FOUND);
  EXPECT_EQ(faultOnce(), kCountAfterFault);
  EXPECT_EQ(processLastError.get(), CACHE_NOT_FOUND);

  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), 1u);
  test::expectAccessViolationInTheInaccessiblePage(log.reports[0], "cacheCount", test::kRead);
  EXPECT_EQ(boxes(), std::vector<test::ShownBox>{test::kReportWrittenBox});
}

TEST_F(FaultGuardTest, WithoutALogTheFaultStillEndsTheWorkAndTheOtherBoxIsShown) {
  useTemporaryDirectory("");
  EXPECT_EQ(faultOnce(), kCountAfterFault);
  EXPECT_EQ(boxes(), std::vector<test::ShownBox>{test::kLogUnavailableBox});
  EXPECT_FALSE(logExists());
}

HandMadeChannel* channelAtTheBox = nullptr;
bool locksWereFreeAtTheBox = false;

TEST_F(FaultGuardTest, FaultWhileLocksAreHeldReleasesThemBeforeTheReport) {
  HandMadeChannel channel;
  channel.handle.lastError.set(CACHE_NOT_FOUND);
  processLastError.set(CACHE_ENUM_FAILED);
  channelAtTheBox = &channel;
  onEveryBox([] { locksWereFreeAtTheBox = channelAtTheBox->locksAreFree(); });

  EXPECT_EQ(faultInsidePoolAdd(channel.handle), emptyText);
  EXPECT_TRUE(locksWereFreeAtTheBox);
  EXPECT_TRUE(channel.locksAreFree());
  EXPECT_EQ(channel.handle.lastError.get(), CACHE_NOT_FOUND);
  EXPECT_EQ(processLastError.get(), CACHE_ENUM_FAILED);

  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), 1u);
  // A read, of the pool's block.
  test::expectAccessViolationInTheInaccessiblePage(log.reports[0], "cacheKeyA", test::kRead);
  EXPECT_GE(log.reports[0].parameters[1], reinterpret_cast<uintptr_t>(inaccessiblePage()));
  EXPECT_LT(log.reports[0].parameters[1], reinterpret_cast<uintptr_t>(inaccessiblePage()) + sizeof(PoolBlock));
  channel.handle.stringPool = {};
}

TEST_F(FaultGuardTest, InnerGuardReportsOnceAndTheOuterWorkCarriesOn) {
  HandMadeChannel channel;
  storeU32(channel.area + layout::kUsedBytes, 40);
  storeU32(channel.area + layout::kRecordCount, 2);
  int32_t innerResult = 0;
  int32_t countAfterwards = 0;
  const char* outer = fault::runGuarded("cacheKeyA", static_cast<const char*>(emptyText), [&]() -> const char* {
    fault::takeLock(channel.handle.dataLock);
    innerResult = faultOnce();
    countAfterwards = countPairs(&channel.handle);
    fault::releaseLock(channel.handle.dataLock);
    return "finished";
  });
  EXPECT_STREQ(outer, "finished");
  EXPECT_EQ(innerResult, kCountAfterFault);
  EXPECT_EQ(countAfterwards, 2);
  EXPECT_TRUE(channel.locksAreFree());

  EXPECT_EQ(reportedExports(), Names{"cacheCount"});
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(FaultGuardTest, AfterAnInnerFaultTheOuterGuardCatchesItsOwn) {
  HandMadeChannel channel;
  const int32_t outer = fault::runGuarded("cacheSetA", 0, [&] {
    fault::takeLock(channel.handle.dataLock);
    faultOnce();
    return loadI32(inaccessiblePage());  // the outer work faults too, holding the lock
  });
  EXPECT_EQ(outer, 0);
  EXPECT_TRUE(channel.locksAreFree());
  EXPECT_EQ(reportedExports(), (Names{"cacheCount", "cacheSetA"}));
}

TEST_F(FaultGuardTest, ACppExceptionEndsTheWorkWithItsLocksReleasedAndNoReport) {
  HandMadeChannel channel;
  const int32_t thrown = fault::runGuarded("cacheSetA", -42, [&]() -> int32_t {
    fault::takeLock(channel.handle.dataLock);
    fault::takeLock(channel.handle.readLock);
    throw std::runtime_error("no memory");
  });
  EXPECT_EQ(thrown, -42);
  EXPECT_TRUE(channel.locksAreFree());
  EXPECT_TRUE(boxes().empty());

  // An exception in a nested guard leaves the outer one in force.
  int32_t inner = 0;
  const int32_t outer = fault::runGuarded("cacheKeyA", -1, [&] {
    inner = fault::runGuarded("cacheCount", -2, []() -> int32_t { throw 1; });
    return loadI32(inaccessiblePage());
  });
  EXPECT_EQ(inner, -2);
  EXPECT_EQ(outer, -1);
  EXPECT_EQ(reportedExports(), Names{"cacheKeyA"});
}

TEST_F(FaultGuardTest, AThousandFaultsInARowLeaveAThousandWholeReports) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(faultOnce(), kCountAfterFault) << i;
  EXPECT_EQ(reportedExports(), Names(1000, "cacheCount"));
  EXPECT_EQ(boxes().size(), 1000u);

  HandMadeChannel channel;
  EXPECT_EQ(countPairs(&channel.handle), 0);
  EXPECT_THROW(throw std::runtime_error("still works"), std::runtime_error);
}

TEST_F(FaultGuardTest, FaultsOnTwoThreadsAtOnceAreEachCaughtOnTheirOwnThread) {
  constexpr int kFaultsPerThread = 300;
  HandMadeChannel channel;
  auto faultRepeatedly = [&] {
    int caught = 0;
    for (int i = 0; i < kFaultsPerThread; ++i) {
      // Each fault strikes with the data lock held, and must release it.
      const int32_t result = fault::runGuarded("cacheSetA", -1, [&] {
        fault::takeLock(channel.handle.dataLock);
        return faultOnce() + loadI32(inaccessiblePage());
      });
      if (result == -1) ++caught;
    }
    return caught;
  };
  auto first = std::async(std::launch::async, faultRepeatedly);
  auto second = std::async(std::launch::async, faultRepeatedly);
  EXPECT_EQ(first.get(), kFaultsPerThread);
  EXPECT_EQ(second.get(), kFaultsPerThread);
  EXPECT_TRUE(channel.locksAreFree());

  // Whole reports only: each thread's inner fault, then its outer one.
  EXPECT_EQ(reportedExports().size(), 4u * kFaultsPerThread);
  EXPECT_EQ(log().error, "");
  EXPECT_EQ(countPairs(&channel.handle), 0);
  EXPECT_THROW(throw std::logic_error("still works"), std::logic_error);
}

// Processor faults other than access violations, raised in assembly so that
// no sanitizer steps in before the processor does.
int32_t divideByZero() {
  int32_t quotient = 0;
  const int32_t zero = 0;
  asm volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(1), "r"(zero) : "edx");
  return quotient;
}

int32_t illegalInstruction() {
  asm volatile("ud2");
  return 0;
}

TEST_F(FaultGuardTest, OtherProcessorFaultsAreCaughtAndReportedWithTheirCodes) {
  struct Case {
    const char* what;
    int32_t (*fault)();
    uint32_t code;
  };
  const Case cases[] = {
      {"integer division by zero", divideByZero, 0xC0000094},
      {"illegal instruction", illegalInstruction, 0xC000001D},
  };
  for (const Case& c : cases) EXPECT_EQ(fault::runGuarded("cacheSetA", -1, c.fault), -1) << c.what;
  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log.reports[i].code, cases[i].code) << cases[i].what;
    EXPECT_TRUE(log.reports[i].parameters.empty()) << cases[i].what;
  }
}

// Children that fault outside every guard, after the guard was used in the
// way the argument names; each must end as a crash does, never return.
size_t noTemporaryDirectory(char*, size_t) { return 0; }
void noBox(const char*, const char*) {}

ZELVIK_CHILD(faultOutsideEveryGuard) {
  intervention::temporaryDirectory = noTemporaryDirectory;
  intervention::messageBox = noBox;
  if (args.at(0) == "after-a-guard") countPairs(nullptr);
  if (args.at(0) == "after-a-caught-fault") faultOnce();
  if (args.at(0) == "after-an-exception") fault::runGuarded("cacheSetA", 0, []() -> int { throw 1; });
  return loadI32(inaccessiblePage()) == 0 ? 10 : 11;
}

int crashStatus() {
#if defined(_WIN32)
  return static_cast<int>(test::kAccessViolation);
#elif defined(__SANITIZE_ADDRESS__)
  return 1;  // the sanitizer's report of the fault ends the process
#else
  return 128 + 11;  // killed by SIGSEGV
#endif
}

TEST(FaultOutsideAGuard, EndsTheProcessTheUsualWay) {
  for (const char* before : {"nothing", "after-a-guard", "after-a-caught-fault", "after-an-exception"}) {
    EXPECT_EQ(runChild("faultOutsideEveryGuard", {before}), crashStatus()) << before;
  }
}

}  // namespace
}  // namespace zelvik
