// The registry's slot rules, on a private table of the same layout.
#include "channels/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "util/little_endian.h"

namespace zelvik::registry {
namespace {

// Exercises slot claiming, releasing and repair on a zeroed table that each test gets afresh, so
// every slot starts free. Tests claim names through the fixture, sometimes write raw bytes into a
// slot to stage a state that claims do not produce, then check the outcome, the count or the
// slot's bytes. Slots are addressed by plain offset without a bounds check, and the start of the
// next slot serves as the end of a range.
class RegistryTable : public ::testing::Test {
 protected:
  std::vector<uint8_t> table = std::vector<uint8_t>(kTableBytes, 0);

  uint8_t* slot(int32_t index) { return table.data() + index * kSlotBytes; }
  // Reads up to the first NUL, so the name field must hold one.
  std::string nameAt(int32_t index) { return reinterpret_cast<const char*>(slot(index)); }
  ClaimResult claim(const std::string& name) { return claimSlot(table.data(), name); }
};

TEST_F(RegistryTable, FirstOpenClaimsSlotZeroAndAnotherOpenFindsIt) {
  EXPECT_EQ(claim("jobs").outcome, Claim::Claimed);
  const ClaimResult again = claim("jobs");
  EXPECT_EQ(again.outcome, Claim::Found);
  EXPECT_EQ(again.slot, 0);
  // Both opens count: claiming sets 1 and finding adds 1.
  EXPECT_EQ(refCount(table.data(), 0), 2);
  EXPECT_EQ(loadI32(slot(0) + kRefCount), 2);  // little-endian at offset 196
  EXPECT_EQ(nameAt(0), "jobs");
}

TEST_F(RegistryTable, NamesDifferingInCaseTakeTwoSlots) {
  EXPECT_EQ(claim("Jobs").slot, 0);
  EXPECT_EQ(claim("jobs").slot, 1);
}

TEST_F(RegistryTable, LowestFreeSlotIsReusedAndFreedSlotIsAllZero) {
  claim("a");
  claim("b");
  claim("c");
  // Dirties a field that claiming does not need, so the comparison below proves that a release
  // clears more than the name and count.
  storeI32(slot(1) + kDebugFlag, 9);
  releaseSlot(table.data(), 1);
  EXPECT_EQ(std::vector<uint8_t>(slot(1), slot(2)), std::vector<uint8_t>(kSlotBytes, 0));
  // Slots 0 and 2 are still in use, so the gap at 1 is taken before slot 3.
  EXPECT_EQ(claim("d").slot, 1);
}

TEST_F(RegistryTable, ReleaseKeepsTheNameWhileCountsRemain) {
  claim("a");
  claim("a");
  releaseSlot(table.data(), 0);
  EXPECT_EQ(refCount(table.data(), 0), 1);
  EXPECT_EQ(nameAt(0), "a");
}

TEST_F(RegistryTable, FullTableChangesNoByteAndStillFindsItsNames) {
  for (int i = 0; i < kSlotCount; ++i) ASSERT_EQ(claim("name" + std::to_string(i)).outcome, Claim::Claimed);
  const std::vector<uint8_t> before = table;
  EXPECT_EQ(claim("one-too-many").outcome, Claim::Full);
  EXPECT_EQ(table, before);
  // Claims fill the lowest free slot first, so "name200" went into slot 200.
  const ClaimResult found = claim("name200");
  EXPECT_EQ(found.outcome, Claim::Found);
  EXPECT_EQ(found.slot, 200);
}

TEST_F(RegistryTable, LongestNameFillsTheNameFieldWithItsNul) {
  const std::string name(kLongestName, 'n');
  // Occupies slot 0 so that the longest name has a neighbour whose name can be checked for damage.
  claim("first");
  ASSERT_EQ(claim(name).slot, 1);
  EXPECT_EQ(slot(1)[kLongestName], 0);
  EXPECT_EQ(nameAt(1), name);
  EXPECT_EQ(claim(name).outcome, Claim::Found);
  EXPECT_EQ(nameAt(0), "first");
}

TEST_F(RegistryTable, NegativeCountIsInUseAndNeverClaimed) {
  // The name stays empty: the nonzero count alone must keep the slot from being claimed.
  storeI32(slot(0) + kRefCount, -1);
  EXPECT_EQ(claim("a").slot, 1);
}

TEST_F(RegistryTable, OwnSlotIsReleasedOnlyWhileItHoldsTheName) {
  claim("old");
  std::fill(slot(0), slot(1), 0);  // removed
  claim("new");                    // takes slot 0
  // A stale owner still remembers slot 0, but the name there is now "new", so its count must stay
  // 1.
  releaseOwnSlot(table.data(), 0, "old");
  EXPECT_EQ(refCount(table.data(), 0), 1);
  EXPECT_EQ(nameAt(0), "new");
  releaseOwnSlot(table.data(), 0, "new");
  EXPECT_EQ(refCount(table.data(), 0), 0);
}

// What a dead writer can leave, and what only a foreign writer or a stray
// write can: the leftovers in free slots every claim and release clears; the
// rest only the owner that took the lock from a dead one.
TEST_F(RegistryTable, LeftoversInFreeSlotsAreClearedAndEveryRuleIsRestoredAfterADeadOwner) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*make)(uint8_t* slot);
    bool clearedAsLeftover;
    bool clearedOnRestore;
  };
  const Case cases[] = {
      {"a claim cut after the name", [](uint8_t* slot) { std::memcpy(slot, "half", 4); }, true, true},
      {"a release cut midway", [](uint8_t* slot) { slot[100] = 7; }, true, true},
      {"a slot in use with an empty name", [](uint8_t* slot) { storeI32(slot + kRefCount, 1); }, false, true},
      {"a negative count",
       [](uint8_t* slot) {
         std::memcpy(slot, "neg", 3);
         storeI32(slot + kRefCount, -2);
       },
       false, true},
      {"a slot in use",
       [](uint8_t* slot) {
         std::memcpy(slot, "ok", 2);
         storeI32(slot + kRefCount, 3);
       },
       false, false},
  };
  for (void (*settle)(uint8_t*) : {clearLeftovers, restoreSlots}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::fill(table.begin(), table.end(), 0);
      c.make(slot(5));
      // Snapshot taken before settling, to show that a slot which is not cleared keeps every byte.
      const std::vector<uint8_t> made(slot(5), slot(6));
      settle(table.data());
      // The two functions differ only on the empty name and the negative count: both slots have a
      // nonzero count, so clearLeftovers leaves them and restoreSlots zeroes them.
      const bool cleared = settle == clearLeftovers ? c.clearedAsLeftover : c.clearedOnRestore;
      EXPECT_EQ(std::vector<uint8_t>(slot(5), slot(6)), cleared ? std::vector<uint8_t>(kSlotBytes, 0) : made);
    }
  }
}

}  // namespace
}  // namespace zelvik::registry
