// The key/value and enumeration exports under their fault guards: a handle
// that is no live handle, a channel whose memory faults while the data lock
// is held, and the nesting of cacheKeyW, cacheKeyA and cacheCount.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "channels/channel_open.h"
#include "fault/fault_log_fixture.h"
#include "frame/intervention_testing.h"
#include "store/changes/area_repair.h"
#include "util/little_endian.h"
#include "support/child_process.h"
#include "support/inaccessible_page.h"
#include "support/names.h"

namespace zelvik {
namespace {

using Names = std::vector<std::string>;

// Exits with kStored when it could store a pair in the channel within five
// seconds: the data lock was free. (Not 0: a process that Wine ends after a
// fault it could not dispatch may report 0.)
constexpr int kStored = 7;
ZELVIK_CHILD(storeThroughTheChannel) {
  ChannelHandle* handle = openChannel(args.at(0).c_str(), 2);
  if (handle == nullptr) return 2;
  auto stored = std::async(std::launch::async, [handle] { return cacheSetA(handle->exported(), "from", "child"); });
  if (stored.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::_Exit(3);
  const bool done = stored.get() == CACHE_OK;
  closeChannel(handle);  // a handle left open would fail the sanitizer build's leak check
  return done ? kStored : 4;
}

zelvik_channel* danglingHandle() { return reinterpret_cast<zelvik_channel*>(test::inaccessiblePage()); }

class GuardedStore : public test::FaultLogTest {
 protected:
  void SetUp() override {
    FaultLogTest::SetUp();
    handle = openChannel(name.c_str(), 2);
    ASSERT_NE(handle, nullptr);
    cacheSetA(handle->exported(), "k", "v");
  }
  void TearDown() override {
    handle->area = memory;
    closeChannel(handle);
    FaultLogTest::TearDown();
  }
  // From now on the channel's memory faults at the first touch, while its
  // locks work.
  void makeTheMemoryFault() {
    memory = handle->area;
    handle->area.base = test::inaccessiblePage();
  }
  bool dataLockIsFree() { return test::runChild("storeThroughTheChannel", {name}) == kStored; }

  std::string name = test::uniqueName("guarded");
  ChannelHandle* handle = nullptr;
  RecordArea memory{};
};

TEST_F(GuardedStore, ADanglingHandleIsSurvivedByEachGuardedExport) {
  processLastError.set(CACHE_NOT_FOUND);
  EXPECT_EQ(cacheSetA(danglingHandle(), "k", "v"), CACHE_BAD_ARGUMENT);
  EXPECT_STREQ(cacheKeyA(danglingHandle(), 0), "");
  EXPECT_STREQ(cacheValueA(danglingHandle(), 0), "");
  EXPECT_EQ(cacheKeyW(danglingHandle(), 0)[0], 0);
  EXPECT_EQ(processLastError.get(), CACHE_NOT_FOUND);
  // cacheKeyW's own step after cacheKeyA (reading the handle's last error)
  // faults too, under its own name.
  EXPECT_EQ(reportedExports(), (Names{"cacheSetA", "cacheKeyA", "cacheValueA", "cacheKeyA", "cacheKeyW"}));
  EXPECT_EQ(boxes().size(), 5u);
}

TEST_F(GuardedStore, AFaultWhileSetHoldsTheDataLockReleasesItAndChangesNoLastError) {
  makeTheMemoryFault();
  handle->lastError.set(CACHE_NOT_FOUND);
  EXPECT_EQ(cacheSetA(handle->exported(), "k", "new"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(handle->lastError.get(), CACHE_NOT_FOUND);
  EXPECT_EQ(reportedExports(), Names{"cacheSetA"});
  EXPECT_TRUE(dataLockIsFree());
}

TEST_F(GuardedStore, AFaultInTheCountThatEnumerationCallsIsReportedOnceAsTheCount) {
  makeTheMemoryFault();
  handle->lastError.set(CACHE_OK);
  // The count comes back as its failure result, so every position is out of
  // range: each export finishes normally and releases its lock.
  EXPECT_STREQ(cacheKeyA(handle->exported(), 0), "");
  EXPECT_EQ(handle->lastError.get(), CACHE_NOT_FOUND);
  EXPECT_STREQ(cacheValueA(handle->exported(), 0), "");
  EXPECT_EQ(handle->lastError.get(), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(cacheKeyW(handle->exported(), 0)[0], 0);
  EXPECT_EQ(reportedExports(), (Names{"cacheCount", "cacheCount", "cacheCount"}));
  EXPECT_TRUE(dataLockIsFree());
}

// Faults before write N of a change, reading the inaccessible page, until
// the change completes: the guard's release completes a change whose journal
// was marked begun, from the journal, before it gives the lock back, and a
// change not yet begun has not touched the area. Either way the pair that
// follows, which the change moves, is byte for byte as before.
int stepsBeforeTheFault = 0;
void faultWhenNoStepsAreLeft() {
  if (--stepsBeforeTheFault != 0) return;
  const int32_t read = loadI32(test::inaccessiblePage());
  asm volatile("" : : "r"(read));  // made, though nothing uses it
}

TEST_F(GuardedStore, AFaultInTheMiddleOfAChangeLeavesItWholeOldOrNewBeforeTheLockGoes) {
  zelvik_channel* channel = handle->exported();
  memory = handle->area;
  const std::string grown(6000, 'g');
  ASSERT_EQ(cacheSetA(channel, "m", std::string(9000, 'm').c_str()), CACHE_OK);
  int completedByTheGuard = 0;
  int left = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("fault before write " + std::to_string(step));
    ASSERT_EQ(cacheSetA(channel, "k", "v"), CACHE_OK);
    const std::string following = cacheGetA(channel, "m");
    stepsBeforeTheFault = step;
    intervention::areaWriteStep = faultWhenNoStepsAreLeft;
    const int32_t result = cacheSetA(channel, "k", grown.c_str());
    intervention::areaWriteStep = nullptr;
    EXPECT_TRUE(checkArea(memory).whole());
    const std::string value = cacheGetA(channel, "k");
    EXPECT_EQ(cacheGetA(channel, "m"), following);
    cacheCleanup(channel);
    if (result == CACHE_OK) break;
    EXPECT_EQ(result, CACHE_BAD_ARGUMENT);  // the guard's result for a cut set
    if (value == grown) ++completedByTheGuard;
    else EXPECT_EQ(value, "v");
    ++left;
  }
  EXPECT_GT(completedByTheGuard, 0);
  EXPECT_LT(completedByTheGuard, left);
  EXPECT_EQ(reportedExports(), Names(static_cast<size_t>(left), "cacheSetA"));
  EXPECT_TRUE(dataLockIsFree());
}

}  // namespace
}  // namespace zelvik
