// A writer that dies at every step of a change in turn: a child process
// counts the writes into the channel's journal and area and ends itself just
// before the Nth, for N = 1, 2, 3, ... until the change completes (the
// crash-at-write-N way of embedded databases). After each death the next
// call gets the lock the child died holding and completes the change from
// the journal; then every pair the change did not touch is byte for byte as
// before, each changed pair is its old or its new version, whole, and the
// checker finds the area whole. A recovery that itself dies is redone by the
// next owner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_handle.h"
#include "channels/channel_objects.h"
#include "frame/intervention_testing.h"
#include "store/index/key_index.h"
#include "store/changes/area_repair.h"
#include "support/child_process.h"
#include "support/names.h"
#include "zelvik.h"

namespace zelvik {
namespace {

using test::runChild;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr int kCompleted = 0;
constexpr int kDied = 42;

// Every channel starts with these three pairs, so the one in the middle has
// neighbours on both sides, and the last one is large enough that every move
// of it and every copy of it into the journal takes several write steps.
const Pairs kBefore = {{"x-key", "1111"}, {"y-key", "22222222"}, {"z-key", std::string(10000, '3')}};
const std::string kGrownY(5000, '9');

const std::string kShrunkZ = "a few threes";

enum class Change { Append, Grow, Shrink, SameSize, Delete, Wipe, Compact, Increment, CompareSet };

int stepsLeft = 0;
void dieWhenNoStepsAreLeft() {
  if (--stepsLeft == 0) std::_Exit(kDied);
}

void apply(zelvik_channel* channel, Change change) {
  switch (change) {
    case Change::Append: cacheSetA(channel, "w-key", "4444"); break;
    case Change::Grow: cacheSetA(channel, "y-key", kGrownY.c_str()); break;
    case Change::Shrink: cacheSetA(channel, "y-key", "abc"); break;
    case Change::SameSize: cacheSetA(channel, "y-key", "abcdefgh"); break;
    case Change::Delete: cacheDeleteA(channel, "y-key"); break;
    case Change::Wipe: cacheWipeA(channel, ""); break;
    case Change::Compact: cacheSetA(channel, "z-key", kShrunkZ.c_str()); break;
    // 22222222 + 77777778 = 100000000: the counter's text grows by a digit.
    case Change::Increment: cacheIncrementA(channel, "y-key", 77777778, nullptr); break;
    case Change::CompareSet: cacheCompareSetA(channel, "y-key", "22222222", "abc"); break;
  }
}

// Opens the channel, arms the counter and makes the change: the process
// ends itself before the Nth write, or completes.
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

// Opens the channel, arms the counter and makes the first call after a
// writer's death, which completes its change: the process ends itself before
// the Nth write of that recovery, or completes.
ZELVIK_CHILD(dieAtStepOfRecovery) {
  zelvik_channel* channel = cacheInitA(args.at(0).c_str(), 2);
  if (channel == nullptr) return 2;
  stepsLeft = std::stoi(args.at(1));
  intervention::areaWriteStep = dieWhenNoStepsAreLeft;
  cacheExistsA(channel, "x-key");
  intervention::areaWriteStep = nullptr;
  cacheClose(channel);
  return kCompleted;
}

// What a death before write N leaves, which is the point of the journal: a
// change whose journal was not yet marked begun has not touched the area, one
// whose journal was is completed by the next owner. A wipe is one such change
// for each pair it removes.
struct DeathCase {
  const char* name;
  Change change;
  std::vector<size_t> begunAtWrite;  // the write that marks the journal begun, per change
  size_t writes;                     // the writes of the whole operation
  std::vector<Pairs> states;         // [0] before, [k] after k changes
};

// A packed area (Windows) moves what follows a change of size.
const DeathCase kPackedDeathCases[] = {
    // Journal: the record's header, key, value and stamp, the plan, begun.
    // Area: the same four pieces, usedBytes, recordCount; the journal idle.
    {"Append", Change::Append, {6}, 13,
     {kBefore, {kBefore[0], kBefore[1], kBefore[2], {"w-key", "4444"}}}},
    // Journal: y's new record (its value two steps), z in three steps, the
    // plan, begun. Area: the same, z from the journal's copy; the two header
    // words; idle.
    {"Grow", Change::Grow, {10}, 21, {kBefore, {kBefore[0], {"y-key", kGrownY}, kBefore[2]}}},
    {"Shrink", Change::Shrink, {9}, 19, {kBefore, {kBefore[0], {"y-key", "abc"}, kBefore[2]}}},
    // Only the value and the stamp are rewritten.
    {"SameSize", Change::SameSize, {4}, 9, {kBefore, {kBefore[0], {"y-key", "abcdefgh"}, kBefore[2]}}},
    // Journal: z in three steps, the plan, begun. Area: z moved down in three
    // steps, the freed tail cleared, the two header words; idle.
    {"Delete", Change::Delete, {5}, 12, {kBefore, {kBefore[0], kBefore[2]}}},
    // The empty prefix removes x, then y, then z, each its own change; the
    // last moves nothing and clears z's bytes in three steps.
    {"Wipe", Change::Wipe, {5, 17, 26}, 32, {kBefore, {kBefore[1], kBefore[2]}, {kBefore[2]}, {}}},
    // An increment and a compare-and-set are one store each, made as a set
    // of the same pair would be.
    {"Increment", Change::Increment, {9}, 19, {kBefore, {kBefore[0], {"y-key", "100000000"}, kBefore[2]}}},
    {"CompareSet", Change::CompareSet, {9}, 19, {kBefore, {kBefore[0], {"y-key", "abc"}, kBefore[2]}}},
};

// A spaced area (Linux) touches only the changed record, writes those of its
// five header words that the change changes, and bumps its count of moves
// before a change that moves a record.
const DeathCase kSpacedDeathCases[] = {
    // Journal: the record's four pieces, the plan, begun. Area: the same,
    // usedBytes and recordCount; idle.
    {"Append", Change::Append, {6}, 13,
     {kBefore, {kBefore[0], kBefore[1], kBefore[2], {"w-key", "4444"}}}},
    // Journal: y's new record (its value two steps) and the hole's header,
    // the plan, begun. The count of moves; the area the same; the hole's
    // body cleared; usedBytes and two hole words; idle. y goes to the end.
    {"Grow", Change::Grow, {8}, 20, {kBefore, {kBefore[0], kBefore[2], {"y-key", kGrownY}}}},
    {"Shrink", Change::Shrink, {7}, 18, {kBefore, {kBefore[0], kBefore[2], {"y-key", "abc"}}}},
    {"SameSize", Change::SameSize, {4}, 7, {kBefore, {kBefore[0], {"y-key", "abcdefgh"}, kBefore[2]}}},
    // The count of moves first (the index forgets y while its key is still
    // there), the hole's header into the journal, the plan, begun; the
    // header in the area, the body cleared, three header words; idle.
    {"Delete", Change::Delete, {4}, 10, {kBefore, {kBefore[0], kBefore[2]}}},
    // x and y each become a hole; z, the last record, takes the holes with
    // it: no image, its 10,025 bytes cleared in three steps.
    {"Wipe", Change::Wipe, {4, 14, 22}, 30, {kBefore, {kBefore[1], kBefore[2]}, {kBefore[2]}, {}}},
    // z written anew at the end leaves a hole of its 10,025 bytes, more than
    // the records hold: the compaction that follows in the same call slides
    // the new z down over it, and the hole, now at the end, goes back to the
    // tail. Two changes, each completed or undone on its own.
    {"Compact", Change::Compact, {7, 23}, 30,
     {kBefore, {kBefore[0], kBefore[1], {"z-key", kShrunkZ}}, {kBefore[0], kBefore[1], {"z-key", kShrunkZ}}}},
    // An increment and a compare-and-set are one store each, made as a set
    // of the same pair would be.
    {"Increment", Change::Increment, {7}, 18, {kBefore, {kBefore[0], kBefore[2], {"y-key", "100000000"}}}},
    {"CompareSet", Change::CompareSet, {7}, 18, {kBefore, {kBefore[0], kBefore[2], {"y-key", "abc"}}}},
};

// The cases of this platform's channels.
std::vector<DeathCase> deathCases() {
  if (channelAreaFormat() == AreaFormat::spaced) return {std::begin(kSpacedDeathCases), std::end(kSpacedDeathCases)};
  return {std::begin(kPackedDeathCases), std::end(kPackedDeathCases)};
}

void PrintTo(const DeathCase& param, std::ostream* out) { *out << param.name; }

struct Record {
  std::string key, value;
  std::vector<uint8_t> bytes;  // the whole record, header and stamp included
};

// The records of an area the checker found whole, in position order.
std::vector<Record> recordsOf(RecordArea area) {
  std::vector<Record> records;
  RecordWalk walk(area, readUsedArea(area));
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    records.push_back({std::string(record->key()), std::string(record->value()),
                       std::vector<uint8_t>(record->bytes, record->bytes + record->size())});
  }
  return records;
}

Pairs pairsOf(const std::vector<Record>& records) {
  Pairs pairs;
  for (const Record& record : records) pairs.emplace_back(record.key, record.value);
  return pairs;
}

// The three properties, against the records before the change: the area is
// whole, it holds exactly `expected` (every changed pair old or new, whole),
// and every pair it holds as it was before is byte for byte the record it
// was, stamp included.
void expectWholeChange(RecordArea area, Journal journal, const std::vector<Record>& before, const Pairs& expected) {
  const AreaCheck check = checkArea(area);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  const std::vector<Record> after = recordsOf(area);
  EXPECT_EQ(pairsOf(after), expected);
  std::map<std::string, const Record*> old;
  for (const Record& record : before) old[record.key] = &record;
  for (const Record& record : after) {
    const auto was = old.find(record.key);
    if (was != old.end() && was->second->value == record.value) {
      EXPECT_EQ(record.bytes, was->second->bytes) << record.key;
    }
  }
  EXPECT_EQ(loadU32(journal.base + journal_layout::kState), journal_layout::kIdle);
}

// A channel with the three pairs, opened by the parent, which holds it while
// the children die.
struct Channel {
  std::string name = test::uniqueName("die");
  zelvik_channel* channel = cacheInitA(name.c_str(), 2);
  Channel() {
    for (const auto& [key, value] : kBefore) EXPECT_EQ(cacheSetA(channel, key.c_str(), value.c_str()), CACHE_OK);
  }
  ~Channel() { cacheClose(channel); }
  ChannelHandle& handle() { return *ChannelHandle::from(channel); }
  RecordArea area() { return handle().area; }
  Journal journal() { return handle().journal; }
};

class DieAtStep : public testing::TestWithParam<DeathCase> {};

TEST_P(DieAtStep, TheNextCallCompletesOrUndoesWhateverTheDeathLeft) {
  const DeathCase& death = GetParam();
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE(std::string(death.name) + ", death before write " + std::to_string(step));
    Channel channel;
    ASSERT_NE(channel.channel, nullptr);
    const std::vector<Record> before = recordsOf(channel.area());

    const int exit = runChild("dieAtStep", {channel.name, std::to_string(static_cast<int>(death.change)), std::to_string(step)});
    if (exit == kCompleted) {
      EXPECT_EQ(step, death.writes + 1) << "the change completed after another number of writes";
      expectWholeChange(channel.area(), channel.journal(), before, death.states.back());
      break;
    }
    ASSERT_EQ(exit, kDied);
    ASSERT_LE(step, death.writes) << "more writes than expected";
    size_t changesMade = 0;
    for (size_t begun : death.begunAtWrite) changesMade += step > begun;
    const Pairs& expected = death.states[changesMade];
    // The child died holding the data lock: this call gets it all the same,
    // and completes the change that the journal holds begun first.
    EXPECT_EQ(cacheExistsA(channel.channel, "x-key"), expected.empty() || expected[0].first != "x-key" ? 0 : 1);
    expectWholeChange(channel.area(), channel.journal(), before, expected);
    EXPECT_EQ(cacheSetA(channel.channel, "new-key", "5"), CACHE_OK);
    EXPECT_TRUE(checkArea(channel.area()).whole());
    // The index answers for the area the completion left, also when the
    // writer died before it told the index: storing every pair again finds
    // each where it is, and adds none.
    const IndexVerdict verdict = verifyIndex(channel.handle().index, channel.area());
    EXPECT_TRUE(verdict.agrees) << verdict.problem;
    const int32_t count = cacheCount(channel.channel);
    for (const auto& [key, value] : expected) EXPECT_EQ(cacheSetA(channel.channel, key.c_str(), value.c_str()), CACHE_OK);
    EXPECT_EQ(cacheCount(channel.channel), count);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, DieAtStep,
                         testing::ValuesIn(deathCases()),
                         [](const testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

// The grow's writer dies halfway through applying the image; the first
// recovery then dies at each of its own writes in turn, and the next owner
// redoes it from the journal: the image never comes from the area, so what
// the cut applies left behind does not matter.
TEST(DieAtStepOfRecovery, ARecoveryCutShortIsRedoneByTheNextOwner) {
  const DeathCase grow = deathCases()[1];
  // Halfway through y's new record in the area (a spaced area bumps its count
  // of moves first).
  const bool spaced = channelAreaFormat() == AreaFormat::spaced;
  const size_t midApply = grow.begunAtWrite[0] + (spaced ? 3 : 2);
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE("recovery's death before write " + std::to_string(step));
    Channel channel;
    ASSERT_NE(channel.channel, nullptr);
    const std::vector<Record> before = recordsOf(channel.area());
    ASSERT_EQ(runChild("dieAtStep", {channel.name, std::to_string(static_cast<int>(grow.change)), std::to_string(midApply)}),
              kDied);
    const int exit = runChild("dieAtStepOfRecovery", {channel.name, std::to_string(step)});
    EXPECT_EQ(cacheExistsA(channel.channel, "y-key"), 1);
    expectWholeChange(channel.area(), channel.journal(), before, grow.states[1]);
    if (exit == kCompleted) {
      // The recovery copies the whole image from the journal, then writes
      // the header words and the idle mark: in a packed area y's record and
      // z in four steps and two words; in a spaced one y's record in two
      // steps and the hole's header, the hole's body cleared, five words,
      // and the count of moves bumped for the completed change.
      EXPECT_EQ(step, spaced ? 12u : 8u);
      break;
    }
    ASSERT_EQ(exit, kDied);
  }
}

}  // namespace
}  // namespace zelvik
