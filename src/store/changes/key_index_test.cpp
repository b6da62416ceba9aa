// The hash index of a channel's keys, over areas built in plain memory by the
// record area's own primitives. Every region, journal and index is a heap
// block of exactly its size, so the sanitizer build reports any access
// outside one; the index's header words are read and written here on their
// own, not with the library's helpers.
#include "store/index/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/intervention_testing.h"
#include "store/changes/area_repair.h"
#include "store/changes/record_writer.h"
#include "store/index/index_lookup.h"
#include "store/journal/journal.h"

namespace zelvik {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace index_layout;

uint32_t wordAt(const Bytes& bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[offset + i];
  return word;
}

void putWord(Bytes& bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

void putSlot(Bytes& index, uint32_t slot, uint64_t word) {
  putWord(index, slotOffset(slot), static_cast<uint32_t>(word));
  putWord(index, slotOffset(slot) + 4, static_cast<uint32_t>(word >> 32));
}

// One channel's area, journal and index, changed as a writer under the data
// lock changes them: the record area's writers, which keep the index
// between beginIndexChange and endIndexChange. The index knows nothing of
// the area's format but through its walk; most cases lay the bytes out
// packed, where offsets are easy to name.
class IndexedArea {
 public:
  explicit IndexedArea(uint32_t regionSize, AreaFormat format = AreaFormat::packed)
      : region(regionSize, 0), journalBytes(journalBytesFor(regionSize), 0), indexBytes(indexBytesFor(regionSize), 0),
        format(format) {
    rebuildIndex(index(), area());
  }

  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size()), format}; }
  KeyIndex index() { return {indexBytes.data(), static_cast<uint32_t>(indexBytes.size())}; }
  uint32_t seed() const { return wordAt(indexBytes, kSeed); }
  uint32_t state() const { return wordAt(indexBytes, kState); }
  uint32_t slotCount() const { return wordAt(indexBytes, kSlotCount); }

  std::optional<FoundRecord> walk(std::string_view key) {
    FoundRecord found;
    const FindOutputs outputs{.address = &found.address, .lengths = &found.lengths};
    if (findRecord(area(), key, KeyMatch::Exact, outputs) != FindResult::Found) return std::nullopt;
    return found;
  }

  // The record area's own writers keep the index as they change the area.
  StoreResult store(const std::string& key, const std::string& value) {
    return storeRecord(area(), journal(), {index()}, readUsedArea(area()), key, value, {keyCursor, valueCursor});
  }

  bool remove(const std::string& key) {
    const std::optional<FoundRecord> found = walk(key);
    if (!found) return false;
    EXPECT_TRUE(removeRecord(area(), journal(), {index()}, readUsedArea(area()), *found, {keyCursor, valueCursor}));
    return true;
  }

  IndexHit lookup(std::string_view key) { return lookupKey(index(), area(), readUsedArea(area()), key); }

  // The slot that points at `offset`, found by looking at every slot.
  std::optional<uint32_t> slotPointingAt(uint32_t offset) const {
    for (uint32_t slot = 0; slot < slotCount(); ++slot) {
      if (wordAt(indexBytes, slotOffset(slot)) == offset) return slot;
    }
    return std::nullopt;
  }

  uint32_t offsetOf(const FoundRecord& found) const { return static_cast<uint32_t>(found.address - region.data()); }

  Bytes region;
  Bytes journalBytes;
  Bytes indexBytes;
  AreaFormat format;

 private:
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }

  EnumCursor keyCursor;
  EnumCursor valueCursor;
};

// Every key of `keys` looked up in the index gives what a walk of the area
// gives, and the index agrees with the area.
void expectIndexAnswersAsTheWalk(IndexedArea& channel, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    SCOPED_TRACE("key \"" + key + "\"");
    const std::optional<FoundRecord> walked = channel.walk(key);
    const IndexHit hit = channel.lookup(key);
    if (walked) {
      ASSERT_EQ(hit.outcome, IndexLookup::found);
      EXPECT_EQ(hit.offset, channel.offsetOf(*walked));
      EXPECT_EQ(hit.lengths.key, walked->lengths.key);
      EXPECT_EQ(hit.lengths.value, walked->lengths.value);
    } else {
      EXPECT_EQ(hit.outcome, IndexLookup::absent);
    }
  }
  const IndexVerdict verdict = verifyIndex(channel.index(), channel.area());
  EXPECT_TRUE(verdict.agrees) << verdict.problem;
}

// What every answer of a lookup must be, whatever bytes it read: a found
// record lies whole inside the used area and holds the key.
void expectFoundIsTheKey(RecordArea area, const UsedArea& used, std::string_view key, const IndexHit& hit) {
  if (hit.outcome != IndexLookup::found) return;
  ASSERT_GE(hit.offset, firstRecordOf(area));
  ASSERT_LE(uint64_t{hit.offset} + hit.lengths.recordSize(), used.end);
  const RecordLengths stored = loadLengths(area.base + hit.offset);
  EXPECT_EQ(stored.key, hit.lengths.key);
  EXPECT_EQ(stored.value, hit.lengths.value);
  ASSERT_EQ(hit.lengths.key, key.size());
  EXPECT_EQ(std::memcmp(area.base + hit.offset + layout::kKeyBytes, key.data(), key.size()), 0);
}

// Two keys of one tag under `seed`, found by trying keys until two collide.
std::pair<std::string, std::string> keysSharingATag(uint32_t seed) {
  std::unordered_map<uint32_t, std::string> byTag;
  for (uint32_t n = 0;; ++n) {
    std::string key = "t" + std::to_string(n);
    const auto [earlier, fresh] = byTag.emplace(keyTag(key, seed), key);
    if (!fresh) return {earlier->second, key};
  }
}

const std::vector<std::string> kPrefixKeys = {
    "",          "a",         "ab",       "abc",      "abcdefg",           "abcdefgh",
    "abcdefghi", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq", "b"};

// Seven slots of eight bytes and their checksum to each 64-byte line, behind
// a 64-byte header.
TEST(KeyIndexSizes, SlotsAreOnePerThirtyTwoBytesToAPowerOfTwoInLinesOfSevenAndThreeInFourHoldEntries) {
  struct Case {
    uint32_t regionSize;
    uint32_t slots;
    uint32_t capacity;
    uint32_t bytes;
  };
  const Case cases[] = {
      {2u << 20, 65541, 49155, 599296}, {20u << 20, 1048579, 786434, 9587072}, {3u << 20, 131075, 98306, 1198464},
      {512, 21, 15, 256},               {513, 35, 26, 384},                    {32, 7, 5, 128},
      {33, 7, 5, 128},                  {8, 7, 5, 128},                        {256, 14, 10, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regionSize);
    EXPECT_EQ(indexSlotsFor(c.regionSize), c.slots);
    EXPECT_EQ(indexBytesFor(c.regionSize), c.bytes);
    EXPECT_EQ(indexCapacity(c.slots), c.capacity);
  }
}

TEST(KeyIndexTags, EveryByteAndTheLengthOfAKeyAndTheSeedChangeItsTag) {
  for (size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    std::string key(length, 'k');
    const uint32_t tag = keyTag(key, 7);
    EXPECT_EQ(keyTag(std::string(key), 7), tag);
    EXPECT_NE(keyTag(key, 8), tag);
    EXPECT_NE(keyTag(key + 'k', 7), tag);
    for (size_t at = 0; at < length; ++at) {
      for (const char changed : {'j', static_cast<char>('k' ^ 0x80)}) {
        std::string other = key;
        other[at] = changed;
        EXPECT_NE(keyTag(other, 7), tag) << "byte " << at;
      }
    }
  }
}

TEST(KeyIndexLookup, ARebuiltIndexFindsEveryKeyAtItsRecordAndNoOther) {
  IndexedArea channel(4096);
  for (const std::string& key : kPrefixKeys) ASSERT_EQ(channel.store(key, "v" + key), StoreResult::Stored);
  rebuildIndex(channel.index(), channel.area());
  EXPECT_EQ(channel.state(), kReady);
  EXPECT_EQ(wordAt(channel.indexBytes, kEntryCount), kPrefixKeys.size());
  EXPECT_TRUE(indexUsable(channel.index(), readUsedArea(channel.area())));
  std::vector<std::string> probed = kPrefixKeys;
  for (const char* missing : {"abcd", "abcdefghijklmn", "abcdefghijklmnopqr", "ba", "c", "A"}) probed.push_back(missing);
  expectIndexAnswersAsTheWalk(channel, probed);
}

TEST(KeyIndexLookup, KeysOfOneTagAreToldApartByTheirBytes) {
  IndexedArea channel(4096);
  const auto [first, second] = keysSharingATag(channel.seed());
  ASSERT_EQ(channel.store("other", "x"), StoreResult::Stored);
  ASSERT_EQ(channel.store(first, "1"), StoreResult::Stored);
  expectIndexAnswersAsTheWalk(channel, {first, second, "other"});
  ASSERT_EQ(channel.store(second, "22"), StoreResult::Stored);
  expectIndexAnswersAsTheWalk(channel, {first, second, "other"});
  // Growing the first moves the second behind it; removing the first shifts
  // the second's slot back into its place.
  ASSERT_EQ(channel.store(first, "111111"), StoreResult::Stored);
  expectIndexAnswersAsTheWalk(channel, {first, second, "other"});
  ASSERT_TRUE(channel.remove(first));
  expectIndexAnswersAsTheWalk(channel, {first, second, "other"});
}

// A slot of the key whose offset a stray write changed, and one that claims
// the key's tag at an offset where no whole record lies: the lookup says the
// index is damaged rather than "absent". The other key is found, or damage
// is reported when its probe passes the changed line.
TEST(KeyIndexLookup, ASlotOfTheKeyThatPointsAtNoWholeRecordIsDamage) {
  // "x"="1" and "y"="2" end the used area at 52.
  for (const uint32_t offset : {1u, 4u, 9u, 48u, 52u, 600u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(offset);
    IndexedArea channel(1024);
    ASSERT_EQ(channel.store("x", "1"), StoreResult::Stored);
    ASSERT_EQ(channel.store("y", "2"), StoreResult::Stored);
    const uint32_t slot = channel.slotPointingAt(8).value();
    putWord(channel.indexBytes, slotOffset(slot), offset);
    EXPECT_EQ(channel.lookup("x").outcome, IndexLookup::damaged);
    const IndexHit other = channel.lookup("y");
    EXPECT_TRUE(other.outcome == IndexLookup::found || other.outcome == IndexLookup::damaged);
    expectFoundIsTheKey(channel.area(), readUsedArea(channel.area()), "y", other);
    putSlot(channel.indexBytes, slot, slotWord(offset, keyTag("x", channel.seed())));
    EXPECT_EQ(channel.lookup("x").outcome, IndexLookup::damaged);
  }
}

// A sequence of stores (new keys, values that grow, shrink or keep their
// size) and removals, each mirrored into the index, on a small index whose
// probe runs wrap around its end and on a larger one near its capacity.
TEST(KeyIndexWriters, StoresAndRemovalsMirroredIntoTheIndexKeepItAnsweringAsTheWalk) {
  struct Case {
    uint32_t regionSize;
    size_t keys;
  };
  for (const Case c : {Case{512, 12}, Case{4096, 90}}) {
    SCOPED_TRACE(c.regionSize);
    std::vector<std::string> keys(kPrefixKeys.begin(), kPrefixKeys.begin() + 6);
    while (keys.size() < c.keys) keys.push_back("k" + std::to_string(keys.size() * 7919));
    IndexedArea channel(c.regionSize);
    std::mt19937 random(c.regionSize);
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const std::string& key = keys[random() % keys.size()];
      if (random() % 5 < 3) {
        channel.store(key, std::string(random() % 9, 'v'));
      } else {
        channel.remove(key);
      }
      if (step % 500 == 499) rebuildIndex(channel.index(), channel.area());
      ASSERT_EQ(channel.state(), kReady);
      ASSERT_NO_FATAL_FAILURE(expectIndexAnswersAsTheWalk(channel, keys));
      if (HasFailure()) return;
    }
  }
}

TEST(KeyIndexWriters, AKeyBeyondTheCapacityOverflowsTheIndexUntilARebuildFindsRoom) {
  IndexedArea channel(512);  // 21 slots, room for 15 entries
  ASSERT_EQ(indexCapacity(channel.slotCount()), 15u);
  for (int n = 0; n < 15; ++n) ASSERT_EQ(channel.store("k" + std::to_string(n), ""), StoreResult::Stored);
  EXPECT_EQ(channel.state(), kReady);
  ASSERT_EQ(channel.store("k15", ""), StoreResult::Stored);
  EXPECT_EQ(channel.state(), kOverflowed);
  // It stays so through further changes, claims nothing and agrees.
  channel.remove("k0");
  ASSERT_EQ(channel.store("k16", "v"), StoreResult::Stored);
  EXPECT_EQ(channel.state(), kOverflowed);
  const UsedArea used = readUsedArea(channel.area());
  EXPECT_FALSE(indexUsable(channel.index(), used));
  for (const char* key : {"k1", "missing"}) EXPECT_EQ(channel.lookup(key).outcome, IndexLookup::unusable) << key;
  const IndexVerdict verdict = verifyIndex(channel.index(), channel.area());
  EXPECT_TRUE(verdict.agrees);
  EXPECT_STREQ(verdict.problem, "");

  rebuildIndex(channel.index(), channel.area());  // still 16 records
  EXPECT_EQ(channel.state(), kOverflowed);
  channel.remove("k1");
  rebuildIndex(channel.index(), channel.area());
  EXPECT_EQ(channel.state(), kReady);
  expectIndexAnswersAsTheWalk(channel, {"k0", "k1", "k2", "k15", "k16"});
}

TEST(KeyIndexWriters, AChangeMarksTheIndexUpdatingAndOnlyAReadyIndexIsChanged) {
  struct Case {
    uint32_t before;
    uint32_t during;
    uint32_t after;
  };
  const Case cases[] = {
      {kReady, kUpdating, kReady},
      {kUnbuilt, kUnbuilt, kUnbuilt},
      {kOverflowed, kOverflowed, kOverflowed},
      {0x12345678, 0x12345678, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    IndexedArea channel(1024);
    ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
    putWord(channel.indexBytes, kState, c.before);
    const Bytes slotsBefore(channel.indexBytes.begin() + kLines, channel.indexBytes.end());
    beginIndexChange(channel.index());
    EXPECT_EQ(channel.state(), c.during);
    // A reader that meets an index in the middle of a change walks.
    EXPECT_EQ(channel.lookup("a").outcome, IndexLookup::unusable);
    indexPut(channel.index(), "b", 200);
    if (c.before != kReady) {
      EXPECT_EQ(Bytes(channel.indexBytes.begin() + kLines, channel.indexBytes.end()), slotsBefore);
    }
    endIndexChange(channel.index());
    EXPECT_EQ(channel.state(), c.after);
  }
}

TEST(KeyIndexWriters, AReadyIndexIsUsableOnlyForAnAreaOfAsManyRecords) {
  IndexedArea channel(1024);
  ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
  ASSERT_EQ(channel.store("b", "2"), StoreResult::Stored);
  UsedArea used = readUsedArea(channel.area());
  EXPECT_TRUE(indexUsable(channel.index(), used));
  used.words.recordCount = 3;
  EXPECT_FALSE(indexUsable(channel.index(), used));
  EXPECT_EQ(lookupKey(channel.index(), channel.area(), used, "a").outcome, IndexLookup::unusable);
  // A slot count other than the one a rebuild gives the view.
  putWord(channel.indexBytes, kSlotCount, channel.slotCount() / 2);
  EXPECT_FALSE(indexUsable(channel.index(), readUsedArea(channel.area())));
}

// A writer's call on a channel, named for the trace.
struct WriterCall {
  const char* name;
  void (*call)(IndexedArea&);
};

TEST(KeyIndexWriters, AWriterToldOfWhatTheIndexDoesNotHoldLeavesItUnbuilt) {
  const WriterCall calls[] = {
      {"removing a key it does not hold", [](IndexedArea& c) { indexRemove(c.index(), "zz", 8); }},
      {"removing a key at another offset", [](IndexedArea& c) { indexRemove(c.index(), "a", 30); }},
      {"following records from where none lay",
       [](IndexedArea& c) { indexFollowMove(c.index(), c.area(), 9, readUsedArea(c.area()).end + 1, -1); }},
      {"following records to where none lie",
       [](IndexedArea& c) { indexFollowMove(c.index(), c.area(), 8, readUsedArea(c.area()).end, 4); }},
      {"following a move before the first record",
       [](IndexedArea& c) { indexFollowMove(c.index(), c.area(), 8, 30, -4); }},
      {"following a move past the region",
       [](IndexedArea& c) { indexFollowMove(c.index(), c.area(), 8, 30, 2000); }},
      {"putting a key at offset 0", [](IndexedArea& c) { indexPut(c.index(), "new", 0); }},
  };
  for (const WriterCall& c : calls) {
    SCOPED_TRACE(c.name);
    IndexedArea channel(1024);
    ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
    ASSERT_EQ(channel.store("b", "2"), StoreResult::Stored);
    beginIndexChange(channel.index());
    c.call(channel);
    endIndexChange(channel.index());
    EXPECT_EQ(channel.state(), kUnbuilt);
    EXPECT_EQ(channel.lookup("a").outcome, IndexLookup::unusable);
  }
}

// A stray write into the header: no writer reaches past the view (the
// sanitizer build sees it), each leaves the index unbuilt, and a rebuild
// makes it whole again.
TEST(KeyIndexWriters, ASlotCountThatDoesNotFitTheViewStopsEveryWriter) {
  const WriterCall writers[] = {
      {"put", [](IndexedArea& c) { indexPut(c.index(), "new", 100); }},
      {"remove", [](IndexedArea& c) { indexRemove(c.index(), "a", 8); }},
      {"follow", [](IndexedArea& c) { indexFollowMove(c.index(), c.area(), 8, readUsedArea(c.area()).end, 0); }},
  };
  for (const uint32_t slotCount : {0u, 3u, 64u, 1u << 30, 0x80000000u}) {
    for (const WriterCall& writer : writers) {
      SCOPED_TRACE(std::to_string(slotCount) + " " + writer.name);
      IndexedArea channel(1024);  // 35 slots
      ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
      putWord(channel.indexBytes, kSlotCount, slotCount);
      EXPECT_EQ(channel.lookup("a").outcome, IndexLookup::unusable);
      beginIndexChange(channel.index());
      writer.call(channel);
      EXPECT_EQ(channel.state(), kUnbuilt);
      rebuildIndex(channel.index(), channel.area());
      EXPECT_EQ(channel.slotCount(), 35u);
      expectIndexAnswersAsTheWalk(channel, {"a", "new"});
    }
  }
}

TEST(KeyIndexRebuild, AnAreaWhoseRecordsDoNotCoverItsUsedBytesLeavesTheIndexUnbuilt) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t word;
  };
  // Two records, "a"="1" and "b"="22", of 22 and 23 bytes from offset 8.
  const Case cases[] = {
      {"usedBytes beyond the records", layout::kUsedBytes, 50},
      {"usedBytes short of the records", layout::kUsedBytes, 44},
      {"usedBytes negative", layout::kUsedBytes, 0xFFFFFFF0},
      {"recordCount above the records", layout::kRecordCount, 3},
      {"recordCount below the records", layout::kRecordCount, 1},
      {"a value length that runs past the used area", 8 + 22 + layout::kValueLength, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedArea channel(1024);
    ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
    ASSERT_EQ(channel.store("b", "22"), StoreResult::Stored);
    putWord(channel.region, c.at, c.word);
    rebuildIndex(channel.index(), channel.area());
    EXPECT_EQ(channel.state(), kUnbuilt);
    EXPECT_EQ(channel.lookup("a").outcome, IndexLookup::unusable);
    EXPECT_TRUE(verifyIndex(channel.index(), channel.area()).agrees);
  }
}

TEST(KeyIndexRebuild, ARepeatedKeyIsIndexedAtItsFirstRecordAndTheIndexIsNotUsable) {
  IndexedArea channel(1024);
  ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
  ASSERT_EQ(channel.store("b", "2"), StoreResult::Stored);
  ASSERT_EQ(channel.store("c", "3"), StoreResult::Stored);
  channel.region[8 + 2 * 22 + layout::kKeyBytes] = 'a';  // "c" becomes a second "a"
  rebuildIndex(channel.index(), channel.area());
  EXPECT_EQ(channel.state(), kReady);
  EXPECT_EQ(wordAt(channel.indexBytes, kEntryCount), 2u);
  EXPECT_TRUE(channel.slotPointingAt(8));
  EXPECT_FALSE(channel.slotPointingAt(8 + 2 * 22));
  // Its entries are fewer than the records: it answers nothing.
  EXPECT_FALSE(indexUsable(channel.index(), readUsedArea(channel.area())));
  EXPECT_EQ(channel.lookup("a").outcome, IndexLookup::unusable);
  EXPECT_FALSE(verifyIndex(channel.index(), channel.area()).agrees);
}

TEST(KeyIndexRebuild, EachBuildDrawsANewSeed) {
  IndexedArea channel(1024);
  ASSERT_EQ(channel.store("a", "1"), StoreResult::Stored);
  IndexedArea other(1024);
  const uint32_t first = channel.seed();
  rebuildIndex(channel.index(), channel.area());
  EXPECT_NE(channel.seed(), first);
  EXPECT_NE(other.seed(), channel.seed());
  expectIndexAnswersAsTheWalk(channel, {"a", "b"});
}

// The slot of the record at `offset` in a whole index.
uint32_t slotOf(const IndexedArea& channel, uint32_t offset) { return channel.slotPointingAt(offset).value(); }

// The first empty slot after `slot`.
uint32_t emptySlotAfter(const IndexedArea& channel, uint32_t slot) {
  do slot = (slot + 1) % channel.slotCount();
  while (wordAt(channel.indexBytes, slotOffset(slot)) != 0);
  return slot;
}

void copySlot(IndexedArea& channel, uint32_t from, uint32_t to) {
  std::copy_n(channel.indexBytes.begin() + static_cast<ptrdiff_t>(slotOffset(from)), kSlotBytes,
              channel.indexBytes.begin() + static_cast<ptrdiff_t>(slotOffset(to)));
}

// Each kind of damage to a whole index, and the words verifyIndex finds for
// it. No lookup, damaged or not, answers a record that does not hold its key.
TEST(KeyIndexVerify, EveryKindOfDisagreementIsFoundAndNamed) {
  // The records "x", "y" and "z", of 22 bytes each.
  constexpr uint32_t x = 8, y = 30, z = 52;
  struct Case {
    const char* name;
    void (*damage)(IndexedArea&);
    const char* problem;
  };
  const Case cases[] = {
      {"a slot re-pointed at another record", [](IndexedArea& c) { putWord(c.indexBytes, slotOffset(slotOf(c, x)), y); },
       "carries tag"},
      {"a slot pointing into a record", [](IndexedArea& c) { putWord(c.indexBytes, slotOffset(slotOf(c, x)), x + 1); },
       "no whole record"},
      {"a slot pointing past the used area",
       [](IndexedArea& c) { putWord(c.indexBytes, slotOffset(slotOf(c, x)), 600); }, "no whole record"},
      {"a slot pointing into the area header",
       [](IndexedArea& c) { putWord(c.indexBytes, slotOffset(slotOf(c, x)), 4); }, "no whole record"},
      {"a wrong tag",
       [](IndexedArea& c) {
         const size_t tagAt = slotOffset(slotOf(c, y)) + 4;
         putWord(c.indexBytes, tagAt, wordAt(c.indexBytes, tagAt) ^ 1);
       },
       "carries tag"},
      {"a key whose slot holds another's entry", [](IndexedArea& c) { copySlot(c, slotOf(c, x), slotOf(c, y)); },
       "the record at 30 (position 1) has no slot"},
      {"a key whose slot was emptied", [](IndexedArea& c) { putWord(c.indexBytes, slotOffset(slotOf(c, y)), 0); },
       "2 slots are in use, but the entry count is 3"},
      {"a slot taken without counting it",
       [](IndexedArea& c) { copySlot(c, slotOf(c, x), emptySlotAfter(c, slotOf(c, x))); },
       "4 slots are in use, but the entry count is 3"},
      {"an entry count one too many", [](IndexedArea& c) { putWord(c.indexBytes, kEntryCount, 4); },
       "entry count 4, but the area holds 3 records"},
      {"an entry before its home slot",
       [](IndexedArea& c) {
         const uint32_t from = slotOf(c, z);
         copySlot(c, from, (from + c.slotCount() - 1) % c.slotCount());
         putWord(c.indexBytes, slotOffset(from), 0);
       },
       "the record at 52 (position 2) has no slot reached from its home slot"},
      {"a state of no index", [](IndexedArea& c) { putWord(c.indexBytes, kState, 7); }, "none of the index's states"},
      {"a slot count past the view", [](IndexedArea& c) { putWord(c.indexBytes, kSlotCount, 1u << 20); },
       "slot count 1048576"},
      {"a slot count that fits the view but is not its own",
       [](IndexedArea& c) { putWord(c.indexBytes, kSlotCount, 28); }, "slot count 28 is not the 35 slots"},
      {"a line's checksum changed",
       [](IndexedArea& c) {
         const size_t checksumAt = checksumOffset(slotOf(c, y) / kLineSlots);
         putWord(c.indexBytes, checksumAt, wordAt(c.indexBytes, checksumAt) + 1);
       },
       "the checksum of slots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedArea channel(1024);  // 35 slots
    ASSERT_EQ(channel.store("x", "1"), StoreResult::Stored);
    ASSERT_EQ(channel.store("y", "2"), StoreResult::Stored);
    ASSERT_EQ(channel.store("z", "3"), StoreResult::Stored);
    // Seeds are drawn until "z" lies in its home slot with an empty slot
    // before it, where its entry can be moved back.
    const auto zAloneAtHome = [&] {
      const uint32_t slot = slotOf(channel, z);
      const uint32_t slots = channel.slotCount();
      return slot == homeSlot(keyTag("z", channel.seed()), slots) &&
             wordAt(channel.indexBytes, slotOffset((slot + slots - 1) % slots)) == 0;
    };
    for (int build = 0; build < 100 && !zAloneAtHome(); ++build) rebuildIndex(channel.index(), channel.area());
    ASSERT_TRUE(zAloneAtHome());
    ASSERT_TRUE(verifyIndex(channel.index(), channel.area()).agrees);
    c.damage(channel);
    const IndexVerdict verdict = verifyIndex(channel.index(), channel.area());
    EXPECT_FALSE(verdict.agrees);
    EXPECT_NE(std::strstr(verdict.problem, c.problem), nullptr) << verdict.problem;
    const UsedArea used = readUsedArea(channel.area());
    for (const char* key : {"x", "y", "z", "w"}) {
      expectFoundIsTheKey(channel.area(), used, key, lookupKey(channel.index(), channel.area(), used, key));
    }
  }
}

// Index and area bytes of every kind, from plausible to random, changed
// between lookups: each lookup stays inside the two views (the sanitizer
// build sees it), ends, and answers only a record that holds the key.
TEST(KeyIndexLookup, AnyBytesInTheIndexAndTheAreaLeadNoLookupAstray) {
  std::mt19937 random(20240611);
  const std::vector<std::string> keys = {"", "a", "k1", "abcdefgh", "abcdefghijklmnopq"};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const uint32_t regionSize = 8 + random() % 600;
    IndexedArea channel(regionSize);
    for (const std::string& key : keys) channel.store(key, std::string(random() % 5, 'v'));
    // A third of the rounds fill the index's slots with offsets anywhere that
    // claim the keys looked up, which makes every probe look at the area; a
    // third set a slot count of random bytes; all rounds then have random
    // bytes written into both.
    std::vector<uint8_t>& index = channel.indexBytes;
    if (round % 3 == 0) {
      for (uint32_t slot = 0; slot < channel.slotCount(); ++slot) {
        putSlot(index, slot, slotWord(random() % (regionSize + 40), keyTag(keys[random() % keys.size()], channel.seed())));
      }
    } else if (round % 3 == 1) {
      putWord(index, kSlotCount, random() % 2 ? random() : 1u << (random() % 32));
    }
    const UsedArea used = readUsedArea(channel.area());
    for (int writes = 0; writes < 6; ++writes) {
      for (const std::string& key : keys) {
        expectFoundIsTheKey(channel.area(), used, key, lookupKey(channel.index(), channel.area(), used, key));
      }
      Bytes& target = random() % 2 ? index : channel.region;
      target[random() % target.size()] = static_cast<uint8_t>(random());
    }
    if (HasFailure()) return;
  }
}

// One stray write over the probe run of a stored key, which shares its home
// slot with the key stored before it: the key still reads at its record
// (the lookup says the index is damaged, never that the key is absent), a
// store of it replaces its record rather than appending a second one and
// leaves the index to be built afresh, and the rebuild answers as the walk.
TEST(KeyIndexStrayWrites, AStoredKeyReadsAndIsReplacedWhateverOneStrayWriteDidToItsProbeRun) {
  struct Case {
    const char* name;
    void (*write)(IndexedArea&, uint32_t slot);  // `slot` holds the key, the slot before it the key before
  };
  const Case cases[] = {
      {"eight zero bytes over its slot",
       [](IndexedArea& c, uint32_t slot) { std::fill_n(c.indexBytes.begin() + slotOffset(slot), 8, 0); }},
      {"eight zero bytes over the slot before it",
       [](IndexedArea& c, uint32_t slot) {
         std::fill_n(c.indexBytes.begin() + slotOffset((slot + c.slotCount() - 1) % c.slotCount()), 8, 0);
       }},
      {"its tag changed",
       [](IndexedArea& c, uint32_t slot) { putWord(c.indexBytes, slotOffset(slot) + 4, wordAt(c.indexBytes, slotOffset(slot) + 4) ^ 1); }},
      {"its offset pointed at the record before it",
       [](IndexedArea& c, uint32_t slot) {
         const uint32_t before = (slot + c.slotCount() - 1) % c.slotCount();
         putWord(c.indexBytes, slotOffset(slot), wordAt(c.indexBytes, slotOffset(before)));
       }},
      {"random words over its tag and the next slot's offset",
       [](IndexedArea& c, uint32_t slot) {
         putWord(c.indexBytes, slotOffset(slot) + 4, 0x9E3779B9);
         putWord(c.indexBytes, slotOffset((slot + 1) % c.slotCount()), 0x7F4A7C15);
       }},
      {"the seed changed", [](IndexedArea& c, uint32_t) { putWord(c.indexBytes, kSeed, c.seed() + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedArea channel(4096);  // 133 slots
    const auto [first, second] = keysSharingATag(channel.seed());
    std::vector<std::string> keys = {first, second};
    for (int n = 0; n < 20; ++n) keys.push_back("k" + std::to_string(n));
    for (const std::string& key : keys) ASSERT_EQ(channel.store(key, "old " + key), StoreResult::Stored);
    const uint32_t slot = slotOf(channel, channel.offsetOf(*channel.walk(second)));
    ASSERT_EQ(slotOf(channel, channel.offsetOf(*channel.walk(first))), (slot + channel.slotCount() - 1) % channel.slotCount());
    c.write(channel, slot);

    EXPECT_NE(channel.lookup(second).outcome, IndexLookup::absent);
    const UsedArea used = readUsedArea(channel.area());
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      uint8_t* address = nullptr;
      ASSERT_EQ(lookupRecord(channel.area(), channel.index(), used, key, {.address = &address}), FindResult::Found);
      EXPECT_EQ(address, channel.walk(key)->address);
    }
    for (const char* missing : {"missing", "k20", ""}) {
      expectFoundIsTheKey(channel.area(), used, missing, channel.lookup(missing));
    }

    const int32_t records = used.words.recordCount;
    ASSERT_EQ(channel.store(second, "a new value of another size"), StoreResult::Stored);
    EXPECT_EQ(readUsedArea(channel.area()).words.recordCount, records);
    EXPECT_TRUE(checkArea(channel.area()).whole()) << describeCheck(checkArea(channel.area()));
    EXPECT_EQ(channel.state(), kUnbuilt);
    rebuildIndex(channel.index(), channel.area());
    expectIndexAnswersAsTheWalk(channel, keys);
    const FoundRecord stored = *channel.walk(second);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(stored.address) + layout::kKeyBytes + second.size(),
                               stored.lengths.value),
              "a new value of another size");
  }
}

// A rebuild whose slots change under it, as a stray write while the next
// owner of the lock builds the index again after a dead writer: the rebuild
// reads nothing outside the area (the sanitizer build sees it), leaves the
// index unbuilt or with the changed lines failing their checksums, so that
// no lookup answers wrong, and the next one builds it whole.
struct RebuildScribble {
  IndexedArea* channel;
  const std::vector<std::string>* keys;
  int writesBefore;  // the slot writes of the rebuild before the scribble
  bool wildOffsets;  // wild offsets under the tags of the keys still to come, else zeros over the slots so far
};
RebuildScribble* activeScribble = nullptr;

void scribbleIntoTheRebuild() {
  RebuildScribble& scribble = *activeScribble;
  if (scribble.writesBefore-- != 0) return;
  IndexedArea& channel = *scribble.channel;
  const std::vector<std::string>& keys = *scribble.keys;
  for (uint32_t slot = 0; slot < channel.slotCount(); ++slot) {
    const bool empty = wordAt(channel.indexBytes, slotOffset(slot)) == 0;
    if (!scribble.wildOffsets && !empty) std::fill_n(channel.indexBytes.begin() + slotOffset(slot), 8, 0);
  }
  if (!scribble.wildOffsets) return;
  // Each key still to be entered finds a slot of its own at its home, with
  // an offset far outside the area.
  for (size_t key = 3; key < keys.size(); ++key) {
    const uint32_t tag = keyTag(keys[key], channel.seed());
    const uint32_t home = homeSlot(tag, channel.slotCount());
    if (wordAt(channel.indexBytes, slotOffset(home)) == 0) putSlot(channel.indexBytes, home, slotWord(0x7FFFFFF0, tag));
  }
}

TEST(KeyIndexRebuild, SlotsThatChangeUnderARebuildLeadNoLookupAstrayAndTheNextBuildsItWhole) {
  for (const bool wildOffsets : {true, false}) {
    SCOPED_TRACE(wildOffsets ? "wild offsets under the tags of keys to come" : "zeros over the slots entered");
    IndexedArea channel(4096);
    std::vector<std::string> keys;
    for (int n = 0; n < 20; ++n) keys.push_back("key" + std::to_string(n));
    for (const std::string& key : keys) ASSERT_EQ(channel.store(key, "v"), StoreResult::Stored);
    RebuildScribble scribble{&channel, &keys, 3, wildOffsets};
    activeScribble = &scribble;
    intervention::indexWriteStep = scribbleIntoTheRebuild;
    rebuildIndex(channel.index(), channel.area());
    intervention::indexWriteStep = nullptr;
    activeScribble = nullptr;
    EXPECT_TRUE(channel.state() == kUnbuilt || channel.state() == kReady) << channel.state();
    for (const std::string& key : keys) {
      const IndexHit hit = channel.lookup(key);
      EXPECT_NE(hit.outcome, IndexLookup::absent) << key;
      if (hit.outcome == IndexLookup::found) {
        EXPECT_EQ(hit.offset, channel.offsetOf(*channel.walk(key))) << key;
      }
    }
    EXPECT_NE(channel.lookup("key20").outcome, IndexLookup::found);
    rebuildIndex(channel.index(), channel.area());
    EXPECT_EQ(channel.state(), kReady);
    expectIndexAnswersAsTheWalk(channel, keys);
  }
}

}  // namespace
}  // namespace zelvik
