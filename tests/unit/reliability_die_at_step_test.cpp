// A writer that dies at every step of a store or a removal in turn: a child
// process counts the writes into the channel's bytes and ends itself just
// before the Nth, for N = 1, 2, 3, ... until the operation completes (the
// crash-at-write-N way of embedded databases). After each death the parent
// gets the lock the child died holding, the checker reports exactly what the
// death left, and a repair cuts the area back to the records it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "channels/channel_handle.h"
#include "frame/intervention_testing.h"
#include "store/area_check.h"
#include "support/child_process.h"
#include "support/names.h"
#include "zelvik.h"

namespace zelvik {
namespace {

using test::runChild;

constexpr int kCompleted = 0;
constexpr int kDied = 42;

// Every channel starts with these three pairs, so the one in the middle has
// neighbours on both sides.
const char* const kKeys[] = {"x-key", "y-key", "z-key"};
const char* const kValues[] = {"1111", "22222222", "333"};

enum class Change { Append, Grow, Shrink, SameSize, Delete };

int stepsLeft = 0;
void dieWhenNoStepsAreLeft() {
  if (--stepsLeft == 0) std::_Exit(kDied);
}

void apply(zelvik_channel* channel, Change change) {
  switch (change) {
    case Change::Append: cacheSetA(channel, "w-key", "4444"); break;
    case Change::Grow: cacheSetA(channel, "y-key", "222222229999999999"); break;
    case Change::Shrink: cacheSetA(channel, "y-key", "abc"); break;
    case Change::SameSize: cacheSetA(channel, "y-key", "abcdefgh"); break;
    case Change::Delete: cacheDeleteA(channel, "y-key"); break;
  }
}

// Opens the channel, arms the counter and makes the change: the process
// ends itself before the Nth write into the area, or completes.
ZELVIK_CHILD(dieAtStep) {
  zelvik_channel* channel = cacheInitA(args.at(0).c_str(), 2);
  if (channel == nullptr) return 2;
  stepsLeft = std::stoi(args.at(2));
  intervention::areaWriteStep = dieWhenNoStepsAreLeft;
  apply(channel, static_cast<Change>(std::stoi(args.at(1))));
  intervention::areaWriteStep = nullptr;
  cacheClose(channel);
  return kCompleted;
}

// What the checker finds after a death before write N.
struct Left {
  std::optional<AreaProblemKind> problem;  // none: the area is whole
  int32_t position;                        // where the first problem is (-1: the header)
  std::vector<std::string> keptKeys;       // the keys after a repair, in position order
};

struct DeathCase {
  const char* name;
  Change change;
  std::vector<Left> afterDeathAtStep;  // [0] for N = 1, ...; the change completes at N = size + 1
  std::vector<std::string> completedKeys;
};

const std::vector<std::string> kBefore = {"x-key", "y-key", "z-key"};
const std::vector<std::string> kAfterAppend = {"x-key", "y-key", "z-key", "w-key"};
const std::vector<std::string> kOnlyX = {"x-key"};
const std::vector<std::string> kUpToY = {"x-key", "y-key"};
const std::vector<std::string> kWithoutY = {"x-key", "z-key"};
constexpr std::nullopt_t kWhole = std::nullopt;

const DeathCase kDeathCases[] = {
    // The new record is written whole in the free space before the header
    // counts it: only a death between usedBytes and recordCount shows, and
    // the repair then keeps the new record.
    {"Append", Change::Append,
     {{kWhole, 0, kBefore}, {kWhole, 0, kBefore}, {kWhole, 0, kBefore}, {kWhole, 0, kBefore}, {kWhole, 0, kBefore},
      {AreaProblemKind::CountDisagrees, -1, kAfterAppend}},
     kAfterAppend},
    // What follows y moves up first; until y's header is rewritten the walk
    // lands in the gap the move left, and while only y's header is new, y's
    // value runs into the stale bytes of that gap, zeros among them.
    {"Grow", Change::Grow,
     {{kWhole, 0, kBefore},
      {AreaProblemKind::CheckWordsDisagree, 2, kUpToY},
      {AreaProblemKind::CheckWordsDisagree, 2, kUpToY},
      {AreaProblemKind::ZeroByteInText, 1, kOnlyX},
      {kWhole, 0, kBefore}},
     kBefore},
    // The move down overwrites y's last bytes, so the repair keeps a y whose
    // value ends in a byte of z. Once y's header is rewritten the area is
    // whole again: y's value is still the old one's first bytes until the
    // value itself is written.
    {"Shrink", Change::Shrink,
     {{kWhole, 0, kBefore},
      {AreaProblemKind::CheckWordsDisagree, 2, kUpToY},
      {AreaProblemKind::CheckWordsDisagree, 2, kUpToY},
      {kWhole, 0, kBefore},
      {kWhole, 0, kBefore}},
     kBefore},
    // A replacement keeps the record's key where it is and writes only its
    // value and stamp.
    {"SameSize", Change::SameSize, {{kWhole, 0, kBefore}, {kWhole, 0, kBefore}}, kBefore},
    // After the move down the old tail's last bytes still follow z until
    // usedBytes drops; between usedBytes and recordCount the count is one
    // too many, and the repair finishes the removal.
    {"Delete", Change::Delete,
     {{kWhole, 0, kBefore},
      {AreaProblemKind::CheckWordsDisagree, 2, kWithoutY},
      {AreaProblemKind::CountDisagrees, -1, kWithoutY},
      {kWhole, 0, kWithoutY}},
     kWithoutY},
};

void PrintTo(const DeathCase& param, std::ostream* out) { *out << param.name; }

std::vector<std::string> keysOf(zelvik_channel* channel) {
  std::vector<std::string> keys;
  for (int32_t position = 0; position < cacheCount(channel); ++position) keys.push_back(cacheKeyA(channel, position));
  cacheCleanup(channel);
  return keys;
}

// Whether the records, walked by their lengths, no longer lead to the end of
// the used area: a new key would then land where no search reaches it.
bool walkFallsShort(AreaProblemKind kind) {
  return kind != AreaProblemKind::ZeroByteInText && kind != AreaProblemKind::DuplicateKey;
}

// A new key is stored where the records lead to the end of the used area,
// and refused, changing no byte, where they do not. The area is put back as
// it was, so that the check after it sees what the death left.
void expectANewKeyOnlyWhereSearchesReachIt(zelvik_channel* channel, const Left& left) {
  const RecordArea area = ChannelHandle::from(channel)->area;
  const std::vector<uint8_t> before(area.base, area.base + area.regionSize);
  if (left.problem && walkFallsShort(*left.problem)) {
    EXPECT_EQ(cacheSetA(channel, "new-key", "5"), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(cacheError(channel), CACHE_CHANNEL_DAMAGED);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), area.base));
  } else {
    EXPECT_EQ(cacheSetA(channel, "new-key", "5"), CACHE_OK);
  }
  std::copy(before.begin(), before.end(), area.base);
}

class DieAtStep : public testing::TestWithParam<DeathCase> {};

TEST_P(DieAtStep, EveryDeathIsReportedWhereItStruckAndRepairedToWholeRecords) {
  const DeathCase& death = GetParam();
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE(std::string(death.name) + ", death before write " + std::to_string(step));
    const std::string name = test::uniqueName("die");
    zelvik_channel* channel = cacheInitA(name.c_str(), 2);
    ASSERT_NE(channel, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cacheSetA(channel, kKeys[i], kValues[i]), CACHE_OK);

    const int exit = runChild("dieAtStep", {name, std::to_string(static_cast<int>(death.change)), std::to_string(step)});
    // The child died holding the data lock: this call must get it all the same.
    EXPECT_EQ(cacheExistsA(channel, "x-key"), 1);
    ChannelHandle* handle = ChannelHandle::from(channel);
    const AreaCheck check = checkArea(handle->area);

    if (exit == kCompleted) {
      EXPECT_EQ(step, death.afterDeathAtStep.size() + 1) << "the change completed after another number of writes";
      EXPECT_TRUE(check.whole()) << describeCheck(check);
      EXPECT_EQ(keysOf(channel), death.completedKeys);
      cacheClose(channel);
      break;
    }
    ASSERT_EQ(exit, kDied);
    ASSERT_LE(step, death.afterDeathAtStep.size()) << "more writes than expected";
    const Left& left = death.afterDeathAtStep[step - 1];
    if (left.problem) {
      ASSERT_FALSE(check.whole());
      EXPECT_EQ(check.problems.front().kind, *left.problem) << describeCheck(check);
      EXPECT_EQ(check.problems.front().position, left.position) << describeCheck(check);
    } else {
      EXPECT_TRUE(check.whole()) << describeCheck(check);
    }
    expectANewKeyOnlyWhereSearchesReachIt(channel, left);
    const AreaRepair repair = repairArea(handle->area);
    EXPECT_EQ(repair.changed, left.problem.has_value());
    EXPECT_TRUE(checkArea(handle->area).whole());
    EXPECT_EQ(keysOf(channel), left.keptKeys) << describeRepair(repair);
    cacheClose(channel);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, DieAtStep, testing::ValuesIn(kDeathCases),
                         [](const testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvik
