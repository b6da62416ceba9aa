// The journal on its own, over byte spans: a change cut short at any write
// is completed from the journal whatever the area's bytes hold by then, a
// completion may be repeated, a plan that does not fit the area is dropped
// unapplied, and a change found begun under a lock taken as usual is
// dropped. A cut is made in-process by throwing from the write step.
#include "store/journal/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/intervention_testing.h"
#include "store/changes/area_repair.h"
#include "store/changes/record_writer.h"

namespace zelvik {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace journal_layout;

struct Cut {};
int stepsLeft = 0;
void cutWhenNoStepsAreLeft() {
  if (--stepsLeft == 0) throw Cut{};
}

// Three records of about 6 KB, so that a grow of the middle one moves the
// last in two copy steps.
class JournalTest : public ::testing::Test {
 protected:
  // A fixed tick, so that every grow stamps the same bytes.
  void SetUp() override {
    intervention::tickSource = [] { return 0x5717u; };
    reset();
  }
  void TearDown() override {
    intervention::areaWriteStep = nullptr;
    intervention::tickSource = nullptr;
  }

  void reset() {
    std::fill(region.begin(), region.end(), 0);
    std::fill(journalBytes.begin(), journalBytes.end(), 0);
    for (const char* key : {"a", "bb", "ccc"}) store(key, std::string(6000, key[0]));
  }
  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size())}; }
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }
  uint32_t state() { return loadU32(journalBytes.data() + kState); }

  void store(const std::string& key, const std::string& value) {
    ASSERT_EQ(storeRecord(area(), journal(), key, value, {keyCursor, valueCursor}), StoreResult::Stored);
  }
  void grow() { store("bb", std::string(7000, 'B')); }
  // Grows "bb" and stops before write `step`: false when the change
  // completed first. Writes 1 to 9 go into the journal, the 9th marking it
  // begun; 10 to 16 write the area, 17 and 18 its header words, 19 the idle
  // mark.
  bool growCutAt(int step) {
    stepsLeft = step;
    intervention::areaWriteStep = cutWhenNoStepsAreLeft;
    bool cut = false;
    try {
      grow();
    } catch (const Cut&) {
      cut = true;
    }
    intervention::areaWriteStep = nullptr;
    return cut;
  }
  // The area as a grow that nothing cut leaves it.
  Bytes grown() {
    grow();
    const Bytes after = region;
    reset();
    return after;
  }

  Bytes region = Bytes(64 * 1024);
  Bytes journalBytes = Bytes(journalBytesFor(64 * 1024));
  EnumCursor keyCursor, valueCursor;
};

TEST_F(JournalTest, AChangeCutAtAnyWriteIsCompletedFromTheJournalOrWasNeverBegun) {
  const Bytes before = region;
  const Bytes after = grown();
  for (int step = 1;; ++step) {
    SCOPED_TRACE("cut before write " + std::to_string(step));
    reset();
    if (!growCutAt(step)) {
      EXPECT_EQ(step, 20);
      EXPECT_EQ(region, after);
      EXPECT_EQ(state(), kIdle);
      break;
    }
    if (state() == kBegun) {
      EXPECT_EQ(completeBegunChange(area(), journal()), Settled::completed);
      EXPECT_EQ(region, after);
    } else {
      // Not begun: the area has not been touched.
      EXPECT_EQ(region, before);
      EXPECT_EQ(completeBegunChange(area(), journal()), Settled::nothingBegun);
    }
    EXPECT_EQ(state(), kIdle);
    EXPECT_TRUE(checkArea(area()).whole());
  }
}

TEST_F(JournalTest, TheImageComesFromTheJournalSoACompletionMayBeRepeated) {
  const Bytes after = grown();
  ASSERT_TRUE(growCutAt(16));  // inside the area's copy of the moved record
  ASSERT_EQ(state(), kBegun);
  // Whatever an earlier completion or the cut left in the range it rewrites:
  // here, bytes of nothing.
  const uint32_t destination = loadU32(journalBytes.data() + kDestination);
  std::fill_n(region.begin() + destination, loadU32(journalBytes.data() + kImageLength), 0xEE);
  const Bytes journalCopy = journalBytes;
  EXPECT_EQ(completeBegunChange(area(), journal()), Settled::completed);
  EXPECT_EQ(region, after);
  // A completion that died before its idle mark is simply made again.
  journalBytes = journalCopy;
  EXPECT_EQ(completeBegunChange(area(), journal()), Settled::completed);
  EXPECT_EQ(region, after);
}

TEST_F(JournalTest, AChangeFoundBegunUnderALockTakenAsUsualIsDroppedUnapplied) {
  ASSERT_TRUE(growCutAt(12));
  const Bytes left = region;
  EXPECT_EQ(settleChange(area(), journal(), LockEvent::taken), Settled::dropped);
  EXPECT_EQ(state(), kIdle);
  EXPECT_EQ(region, left);
  EXPECT_EQ(settleChange(area(), journal(), LockEvent::taken), Settled::nothingBegun);
}

TEST_F(JournalTest, ADeadOwnerAndACutWorkBothCompleteABegunChange) {
  const Bytes after = grown();
  for (LockEvent event : {LockEvent::takenFromDead, LockEvent::workCutShort}) {
    reset();
    ASSERT_TRUE(growCutAt(12));
    EXPECT_EQ(settleChange(area(), journal(), event), Settled::completed);
    EXPECT_EQ(region, after);
    EXPECT_EQ(settleChange(area(), journal(), event), Settled::nothingBegun);
  }
}

TEST_F(JournalTest, APlanThatDoesNotFitTheAreaIsDroppedAndNothingIsWritten) {
  const uint32_t size = static_cast<uint32_t>(region.size());
  struct Case {
    const char* name;
    std::function<void(uint8_t* header, uint8_t* area)> spoil;
  };
  const auto set = [](uint32_t field, uint32_t value) {
    return [=](uint8_t* header, uint8_t*) { storeU32(header + field, value); };
  };
  const auto usedEnd = [](const uint8_t* header) { return 8 + loadU32(header + kUsedAfter); };
  const Case cases[] = {
      {"image before the first record", set(kDestination, 4)},
      {"image past the new used end", set(kImageLength, size)},
      {"image longer than the journal", set(kImageLength, size + 1000)},
      {"clearing inside the new used area",
       [](uint8_t* header, uint8_t*) {
         storeU32(header + kZeroOffset, 8);
         storeU32(header + kZeroLength, 16);
       }},
      {"clearing past the region",
       [&](uint8_t* header, uint8_t*) {
         storeU32(header + kZeroOffset, usedEnd(header));
         storeU32(header + kZeroLength, size);
       }},
      {"usedBytes after negative", set(kUsedAfter, 0xFFFFFFF0u)},
      {"usedBytes after past the region", set(kUsedAfter, size)},
      {"recordCount after negative", set(kCountAfter, 0x80000000u)},
      {"usedBytes before past the region", set(kUsedBefore, size)},
      // The area's header words are neither those before nor those after:
      // another writer has changed the area since.
      {"area changed since", [](uint8_t*, uint8_t* area) { storeRecordCount(area, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    ASSERT_TRUE(growCutAt(12));
    c.spoil(journalBytes.data(), region.data());
    const Bytes left = region;
    EXPECT_EQ(completeBegunChange(area(), journal()), Settled::dropped);
    EXPECT_EQ(region, left);
    EXPECT_EQ(state(), kIdle);
  }
}

TEST_F(JournalTest, AnIdleJournalOrNoneHasNothingToSettle) {
  const Bytes left = region;
  for (LockEvent event : {LockEvent::taken, LockEvent::takenFromDead, LockEvent::workCutShort}) {
    EXPECT_EQ(settleChange(area(), journal(), event), Settled::nothingBegun);
    EXPECT_EQ(settleChange(area(), Journal{}, event), Settled::nothingBegun);
  }
  EXPECT_EQ(region, left);
}

}  // namespace
}  // namespace zelvik
