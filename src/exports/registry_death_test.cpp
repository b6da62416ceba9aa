// An owner of the registry lock that dies in the middle of a claim, a
// release or a removal: a child process counts the writes into the registry
// and ends itself just before the Nth. The next open finds the table's rules
// restored (every free slot all zero, no slot in use
// with an empty name or a negative count), the cut claim undone and the cut
// release or removal completed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "channels/channel_open.h"
#include "channels/registry.h"
#include "frame/intervention_testing.h"
#include "support/child_process.h"
#include "support/names.h"
#include "zelvik.h"

namespace zelvik::registry {
namespace {

constexpr int kCompleted = 0;
constexpr int kDied = 42;

enum class Operation { Claim, ReleaseLast, ReleaseOneOfTwo, Remove };

int stepsLeft = 0;
void dieWhenNoStepsAreLeft() {
  if (--stepsLeft == 0) std::_Exit(kDied);
}

void arm(const std::string& steps) {
  stepsLeft = std::stoi(steps);
  intervention::registryWriteStep = dieWhenNoStepsAreLeft;
}

// Makes the operation on the channel with the counter armed for it alone:
// the process ends itself before the Nth write into the registry, or
// completes and gives back what it still holds.
ZELVIK_CHILD(dieAtRegistryStep) {
  const char* name = args.at(0).c_str();
  switch (static_cast<Operation>(std::stoi(args.at(1)))) {
    case Operation::Claim: {
      arm(args.at(2));
      ChannelHandle* handle = openChannel(name, 2);
      intervention::registryWriteStep = nullptr;
      closeChannel(handle);
      break;
    }
    case Operation::ReleaseLast:
    case Operation::ReleaseOneOfTwo: {
      ChannelHandle* handle = openChannel(name, 2);
      arm(args.at(2));
      closeChannel(handle);
      break;
    }
    case Operation::Remove:
      arm(args.at(2));
      cacheChannelRemoveA(name);
      break;
  }
  return kCompleted;
}

struct DeathCase {
  const char* name;
  Operation operation;
  bool parentHoldsIt;                  // the parent has the channel open throughout
  std::vector<int32_t> countAfter;     // the name's count after a death before write 1, 2, ...
  int32_t countWhenCompleted;
};

const DeathCase kDeathCases[] = {
    // The name, then the count: cut after the name, the claim is undone.
    {"Claim", Operation::Claim, false, {0, 0}, 0},
    // The count to 0, then the bytes: cut after the count, the release is
    // completed.
    {"ReleaseLast", Operation::ReleaseLast, false, {1, 0}, 0},
    // One write, the count lowered.
    {"ReleaseOneOfTwo", Operation::ReleaseOneOfTwo, true, {2}, 1},
    {"Remove", Operation::Remove, true, {1, 0}, 0},
};

void PrintTo(const DeathCase& param, std::ostream* out) { *out << param.name; }

// The name's count, 0 when it holds no slot, after checking every slot
// against the rules.
int32_t countOf(const std::string& name) {
  RegistryLock lock;
  if (!lock.held()) {
    ADD_FAILURE() << "no registry";
    return -1;
  }
  int32_t count = 0;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const uint8_t* bytes = lock.table() + slot * kSlotBytes;
    const int32_t slotCount = refCount(lock.table(), slot);
    if (slotCount == 0) {
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kSlotBytes), std::vector<uint8_t>(kSlotBytes, 0)) << "slot " << slot;
    } else {
      EXPECT_GT(slotCount, 0) << "slot " << slot;
      EXPECT_NE(bytes[0], 0) << "slot " << slot;
    }
    if (slotHolds(lock.table(), slot, name)) count = slotCount;
  }
  return count;
}

// A count the dead child raised and never gave back stays, as any dead
// process's does; the test frees the slot itself.
void freeSlotOf(const std::string& name) {
  RegistryLock lock;
  if (!lock.held()) return;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (slotHolds(lock.table(), slot, name)) clearSlot(lock.table(), slot);
  }
}

class DieAtRegistryStep : public testing::TestWithParam<DeathCase> {};

TEST_P(DieAtRegistryStep, TheNextOwnerFindsTheTablesRulesRestored) {
  const DeathCase& death = GetParam();
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE(std::string(death.name) + ", death before write " + std::to_string(step));
    const std::string name = test::uniqueName("registry-death");
    ChannelHandle* held = death.parentHoldsIt ? openChannel(name.c_str(), 2) : nullptr;
    const int exit = test::runChild(
        "dieAtRegistryStep", {name, std::to_string(static_cast<int>(death.operation)), std::to_string(step)});
    // The child died holding the registry lock: the next open gets it all
    // the same, and puts the table right before it claims a slot (told of the
    // death or not: another library file's process may have been told).
    const std::string next = test::uniqueName("registry-next");
    ChannelHandle* opened = openChannel(next.c_str(), 2);
    ASSERT_NE(opened, nullptr);
    closeChannel(opened);
    const int32_t count = countOf(name);
    if (held != nullptr) closeChannel(held);
    if (exit == kCompleted) {
      EXPECT_EQ(step, death.countAfter.size() + 1) << "the operation completed after another number of writes";
      EXPECT_EQ(count, death.countWhenCompleted);
      break;
    }
    ASSERT_EQ(exit, kDied);
    ASSERT_LE(step, death.countAfter.size()) << "more writes than expected";
    EXPECT_EQ(count, death.countAfter[step - 1]);
    freeSlotOf(name);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, DieAtRegistryStep, testing::ValuesIn(kDeathCases),
                         [](const testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvik::registry
