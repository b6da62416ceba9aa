// The spaced record area, where a change touches only its own record: a
// record of another size is written anew at the end, a removed one leaves a
// hole, and the compaction gives holes back later. Over areas in plain
// memory, with an index and a journal of their own; every region is a heap
// block of exactly its size, so the sanitizer build reports any access
// outside one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame/intervention_testing.h"
#include "store/changes/record_writer.h"
#include "store/format/area_check.h"
#include "store/format/enumeration.h"
#include "store/index/index_lookup.h"
#include "store/index/key_index.h"

namespace zelvik {
namespace {

using Bytes = std::vector<uint8_t>;

class SpacedArea {
 public:
  explicit SpacedArea(uint32_t regionSize)
      : region(regionSize, 0), journalBytes(journalBytesFor(regionSize), 0), indexBytes(indexBytesFor(regionSize), 0) {
    rebuildIndex(index(), area());
  }

  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size()), AreaFormat::spaced}; }
  KeyIndex index() { return {indexBytes.data(), static_cast<uint32_t>(indexBytes.size())}; }
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }
  UsedArea used() { return readUsedArea(area()); }
  HandleCursors cursors() { return {keyCursor, valueCursor}; }

  StoreResult store(const std::string& key, const std::string& value) {
    return storeRecord(area(), journal(), {index()}, used(), key, value, cursors());
  }

  std::optional<FoundRecord> find(const std::string& key) {
    FoundRecord found;
    const FindOutputs outputs{.address = &found.address, .lengths = &found.lengths};
    if (lookupRecord(area(), index(), used(), key, outputs) != FindResult::Found) return std::nullopt;
    return found;
  }

  bool remove(const std::string& key) {
    const std::optional<FoundRecord> found = find(key);
    return found && removeRecord(area(), journal(), {index()}, used(), *found, cursors());
  }

  uint32_t offsetOf(const std::string& key) { return static_cast<uint32_t>(find(key)->address - region.data()); }

  // The pairs in the order of their positions, each read by position from
  // the key cursor, as a host that lists the channel reads them.
  std::vector<std::pair<std::string, std::string>> listed() {
    std::vector<std::pair<std::string, std::string>> pairs;
    const UsedArea now = used();
    for (int32_t position = 0; position < now.words.recordCount; ++position) {
      RecordLengths lengths;
      const uint8_t* record = recordAtPosition(area(), now, keyCursor, position, lengths);
      if (record == nullptr) {
        ADD_FAILURE() << "no record at position " << position;
        break;
      }
      const auto* text = reinterpret_cast<const char*>(record + layout::kKeyBytes);
      pairs.emplace_back(std::string(text, lengths.key), std::string(text + lengths.key, lengths.value));
    }
    return pairs;
  }

  Bytes region;
  Bytes journalBytes;
  Bytes indexBytes;
  EnumCursor keyCursor;
  EnumCursor valueCursor;
};

std::vector<uint8_t> bytesOf(SpacedArea& channel, const std::string& key) {
  const FoundRecord found = *channel.find(key);
  return {found.address, found.address + found.lengths.recordSize()};
}

bool allZero(const uint8_t* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t byte) { return byte == 0; });
}

TEST(SpacedArea, AValueOfAnotherSizeIsWrittenAtTheEndAndItsPlaceBecomesAZeroedHole) {
  SpacedArea channel(4096);
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(channel.store(key, "12345"), StoreResult::Stored);
  const std::vector<uint8_t> a = bytesOf(channel, "a");
  const std::vector<uint8_t> c = bytesOf(channel, "c");
  const uint32_t bAt = channel.offsetOf("b");
  const uint32_t endBefore = channel.used().end;

  ASSERT_EQ(channel.store("b", "a longer value"), StoreResult::Stored);
  EXPECT_EQ(channel.offsetOf("b"), endBefore);
  EXPECT_EQ(bytesOf(channel, "a"), a);  // neither neighbour moved or changed
  EXPECT_EQ(bytesOf(channel, "c"), c);
  const uint8_t* hole = channel.region.data() + bAt;
  const RecordLengths holeLengths = loadLengths(hole);
  EXPECT_TRUE(isHole(hole, holeLengths));
  EXPECT_EQ(holeLengths.recordSize(), 1 + 5 + layout::kRecordOverhead);
  EXPECT_TRUE(allZero(hole + layout::kKeyBytes, holeLengths.recordSize() - layout::kKeyBytes));

  const AreaWords words = channel.used().words;
  EXPECT_EQ(words.recordCount, 3);
  EXPECT_EQ(words.freedBytes, holeLengths.recordSize());
  EXPECT_EQ(words.passHole, bAt);
  EXPECT_EQ(channel.listed(), (std::vector<std::pair<std::string, std::string>>{
                                  {"a", "12345"}, {"c", "12345"}, {"b", "a longer value"}}));
  EXPECT_TRUE(checkArea(channel.area()).whole()) << describeCheck(checkArea(channel.area()));
}

TEST(SpacedArea, ARemovalLeavesAHoleOrGivesTheEndBackAndTheLastRecordTakesEveryHoleWithIt) {
  SpacedArea channel(4096);
  // b is larger than the holes a and c leave, so that no compaction is due.
  for (const char* key : {"a", "b", "c"}) {
    ASSERT_EQ(channel.store(key, *key == 'b' ? std::string(100, 'b') : "value"), StoreResult::Stored);
  }
  const uint32_t cAt = channel.offsetOf("c");
  ASSERT_TRUE(channel.remove("a"));
  EXPECT_EQ(channel.used().words.passHole, firstRecordOf(channel.area()));
  // c ends the used area: its bytes go back to the tail, the hole stays.
  ASSERT_TRUE(channel.remove("c"));
  EXPECT_EQ(channel.used().end, cAt);
  EXPECT_TRUE(allZero(channel.region.data() + cAt, channel.region.size() - cAt));
  EXPECT_TRUE(checkArea(channel.area()).whole());

  ASSERT_TRUE(channel.remove("b"));
  EXPECT_EQ(channel.used().words, AreaWords{});
  EXPECT_TRUE(checkArea(channel.area()).whole());
  ASSERT_EQ(channel.store("d", "fresh"), StoreResult::Stored);
  EXPECT_EQ(channel.offsetOf("d"), firstRecordOf(channel.area()));
}

// What a full channel refuses: only a pair that cannot fit once every hole
// is given back, also when the pair's own old record is what it grows into.
TEST(SpacedArea, APairIsRefusedOnlyWhenItCannotFitAfterEveryHoleIsGivenBack) {
  const std::string value(100, 'v');
  SpacedArea channel(firstRecordOf(AreaFormat::spaced) + 10 * (2 + 100 + layout::kRecordOverhead));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(channel.store("k" + std::to_string(i), value), StoreResult::Stored);
  EXPECT_EQ(spaceForPairs(channel.area(), channel.used()), 0u);
  EXPECT_EQ(channel.store("new", "x"), StoreResult::DoesNotFit);

  ASSERT_TRUE(channel.remove("k2"));
  ASSERT_TRUE(channel.remove("k5"));
  EXPECT_EQ(spaceForPairs(channel.area(), channel.used()), 2u * (2 + 100 + layout::kRecordOverhead));
  // Two holes of 122 bytes and no tail: the pair of 244 bytes fits only once
  // the compaction has slid the records down over both.
  ASSERT_EQ(channel.store("big", std::string(221, 'b')), StoreResult::Stored);
  EXPECT_EQ(spaceForPairs(channel.area(), channel.used()), 0u);
  // Full, no hole: k9 would grow by one byte beyond what its own record's
  // place gives back. Once a hole is given back, it grows by more than the
  // tail holds beside its old record: the records behind it move down over
  // its place and it goes to the end all the same.
  EXPECT_EQ(channel.store("k9", value + "!"), StoreResult::DoesNotFit);
  ASSERT_TRUE(channel.remove("k0"));
  ASSERT_EQ(channel.store("k9", value + std::string(50, '!')), StoreResult::Stored);
  EXPECT_EQ(channel.store("k8", value + std::string(73, '!')), StoreResult::DoesNotFit);
  EXPECT_TRUE(checkArea(channel.area()).whole()) << describeCheck(checkArea(channel.area()));
  const IndexVerdict verdict = verifyIndex(channel.index(), channel.area());
  EXPECT_TRUE(verdict.agrees) << verdict.problem;
}

// Random stores of three value lengths, removals and wipes over a small area
// with its index, against a model of the pairs and of their documented
// order: a new pair, or one stored with a value of another size, goes to
// the end; every other keeps its place among the rest. After every change
// the area is whole, the index agrees with it, every key is found with its
// value, and a listing by position from the handle's cursor, which the
// changes keep, gives the model's order.
TEST(SpacedArea, RandomChangesKeepTheAreaTheIndexAndTheOrderTrue) {
  std::mt19937 random(20270104);
  const std::string lengths[3] = {std::string(24, 'a'), std::string(40, 'b'), std::string(33, 'c')};
  SpacedArea channel(4000);
  std::vector<std::pair<std::string, std::string>> model;
  int refused = 0;  // the area is small enough to fill: refusals are checked too
  const auto at = [&model](const std::string& key) {
    return std::find_if(model.begin(), model.end(), [&](const auto& pair) { return pair.first == key; });
  };
  for (int change = 0; change < 6000; ++change) {
    SCOPED_TRACE("change " + std::to_string(change));
    const std::string key = "key" + std::to_string(random() % 100);
    const unsigned what = random() % 100;
    if (what < 70) {
      const std::string& value = lengths[random() % 3];
      const StoreResult stored = channel.store(key, value);
      const auto was = at(key);
      const uint64_t size = key.size() + value.size() + layout::kRecordOverhead;
      const uint64_t oldSize = was == model.end() ? 0 : key.size() + was->second.size() + layout::kRecordOverhead;
      const uint64_t space = spaceForPairs(channel.area(), channel.used()) + oldSize;
      if (stored == StoreResult::DoesNotFit) {
        ASSERT_LT(space, size) << "refused although it fits";
        ++refused;
        continue;
      }
      ASSERT_EQ(stored, StoreResult::Stored);
      if (was != model.end() && was->second.size() == value.size()) {
        was->second = value;
      } else {
        if (was != model.end()) model.erase(was);
        model.emplace_back(key, value);
      }
    } else if (what < 97) {
      const auto was = at(key);
      ASSERT_EQ(channel.remove(key), was != model.end());
      if (was != model.end()) model.erase(was);
    } else {
      const std::string prefix = "key" + std::to_string(random() % 6);
      const Wiped wiped = wipeRecords(channel.area(), channel.journal(), {channel.index()}, prefix, channel.cursors());
      ASSERT_TRUE(wiped.whole);
      const auto kept = std::remove_if(model.begin(), model.end(),
                                       [&](const auto& pair) { return pair.first.rfind(prefix, 0) == 0; });
      EXPECT_EQ(wiped.removed, model.end() - kept);
      model.erase(kept, model.end());
    }
    const AreaCheck check = checkArea(channel.area());
    ASSERT_TRUE(check.whole()) << describeCheck(check);
    const IndexVerdict verdict = verifyIndex(channel.index(), channel.area());
    ASSERT_TRUE(verdict.agrees) << verdict.problem;
    for (const auto& [stored, value] : model) {
      const std::optional<FoundRecord> found = channel.find(stored);
      ASSERT_TRUE(found) << stored;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(found->address + found->lengths.valueOffset()),
                            found->lengths.value),
                value);
    }
    if (change % 7 == 0) {
      ASSERT_EQ(channel.listed(), model);
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zelvik
