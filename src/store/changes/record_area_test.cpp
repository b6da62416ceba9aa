// The record area byte for byte. Every region is heap memory of exactly its
// size, so the sanitizer build reports any access outside it; the expected
// bytes are encoded here on their own, not with the library's helpers.
#include "store/changes/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/intervention_testing.h"
#include "store/index/key_index.h"

namespace zelvik {
namespace {

using Bytes = std::vector<uint8_t>;

struct Pair {
  std::string key;
  std::string value;
  uint32_t stamp;
};

void appendWord(Bytes& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

void putWord(Bytes& bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t wordAt(const Bytes& bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[offset + i];
  return word;
}

size_t sizeOf(const Pair& pair) { return pair.key.size() + pair.value.size() + 20; }

size_t usedBytesOf(const std::vector<Pair>& pairs) {
  size_t used = 0;
  for (const Pair& pair : pairs) used += sizeOf(pair);
  return used;
}

// A region of `regionSize` bytes that holds `pairs` from offset 8 and
// `filler` after them.
Bytes encodeArea(const std::vector<Pair>& pairs, size_t regionSize, uint8_t filler = 0) {
  Bytes out;
  appendWord(out, static_cast<uint32_t>(usedBytesOf(pairs)));
  appendWord(out, static_cast<uint32_t>(pairs.size()));
  for (const Pair& pair : pairs) {
    const auto k = static_cast<uint32_t>(pair.key.size());
    const auto v = static_cast<uint32_t>(pair.value.size());
    appendWord(out, k * v);
    appendWord(out, k + v);
    appendWord(out, k);
    appendWord(out, v);
    out.insert(out.end(), pair.key.begin(), pair.key.end());
    out.insert(out.end(), pair.value.begin(), pair.value.end());
    appendWord(out, pair.stamp);
  }
  out.resize(regionSize, filler);
  return out;
}

// `before` with its first `length` bytes taken from `layout`: a change that
// touched nothing past `length`.
Bytes withPrefix(Bytes before, const Bytes& layout, size_t length) {
  std::copy(layout.begin(), layout.begin() + static_cast<ptrdiff_t>(length), before.begin());
  return before;
}

uint32_t tickNow = 0;

struct Found {
  uint8_t* address = nullptr;
  int32_t position = -2;
  uint32_t stamp = 0;
  std::string value;
  RecordLengths lengths;
};

// One channel's region and one handle's cursors over it. Every store takes
// the tick that the test set last.
class RecordAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    intervention::tickSource = [] { return tickNow; };
  }
  void TearDown() override { intervention::tickSource = nullptr; }

  // A copy holds exactly the region's bytes, whatever capacity `bytes` had,
  // and the journal exactly as many as the region needs.
  void useRegion(const Bytes& bytes) {
    region = Bytes(bytes);
    journalBytes = Bytes(journalBytesFor(static_cast<uint32_t>(region.size())));
  }
  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size())}; }
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }
  uint8_t* at(size_t offset) { return region.data() + offset; }

  StoreResult store(const std::string& key, const std::string& value, uint32_t tick = 0) {
    tickNow = tick;
    return storeRecord(area(), journal(), key, value, {keyCursor, valueCursor});
  }

  std::optional<Found> find(const std::string& key, KeyMatch match = KeyMatch::Exact) {
    Found found;
    const FindResult result = findRecord(area(), key, match,
                                         {&found.address, &found.position, &found.stamp, nullptr, &found.lengths});
    if (result != FindResult::Found) return std::nullopt;
    found.value.assign(reinterpret_cast<const char*>(found.address + found.lengths.valueOffset()), found.lengths.value);
    return found;
  }

  // Whether the removal of a key that a search finds was made.
  bool tryRemove(const std::string& key) {
    const std::optional<Found> found = find(key);
    EXPECT_TRUE(found) << key;
    return found && removeRecord(area(), journal(), AreaCompanions{}, readUsedArea(area()), {found->address, found->lengths},
                                 {keyCursor, valueCursor});
  }
  void remove(const std::string& key) { ASSERT_TRUE(tryRemove(key)) << key; }

  Bytes region;
  Bytes journalBytes;
  EnumCursor keyCursor;
  EnumCursor valueCursor;
};

// The records X, Y and Z, of 22, 23 and 24 bytes.
const Pair X{"x", "1", 0x11111111};
const Pair Y{"y", "22", 0x22222222};
const Pair Z{"z", "333", 0x33333333};
constexpr uint8_t kFree = 0xEE;  // free space the primitives must leave alone

TEST_F(RecordAreaTest, AnAreaOfZerosFindsNothingAndLeavesTheOutputsAlone) {
  useRegion(Bytes(64, 0));
  for (const KeyMatch match : {KeyMatch::Exact, KeyMatch::Prefix}) {
    for (const char* key : {"", "a"}) {
      uint8_t* address = at(1);
      int32_t position = 77;
      uint32_t stamp = 88;
      EXPECT_EQ(findRecord(area(), key, match, {&address, &position, &stamp}), FindResult::NotFound);
      EXPECT_EQ(address, at(1));
      EXPECT_EQ(position, 77);
      EXPECT_EQ(stamp, 88u);
    }
  }
}

TEST_F(RecordAreaTest, AnAppendLaysOutHeaderKeyValueAndStamp) {
  useRegion(Bytes(40, 0));
  ASSERT_EQ(store("ab", "123", 0x04030201), StoreResult::Stored);
  const Bytes expected = {
      25, 0, 0, 0, 1, 0, 0, 0,                          // usedBytes, recordCount
      6,  0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,  // checkProduct, checkSum, keyLength, valueLength
      'a', 'b', '1', '2', '3',                          // offsets 24 to 28
      1,  2, 3, 4,                                      // the stamp at offsets 29 to 32
      0,  0, 0, 0, 0, 0, 0};                            // free space
  EXPECT_EQ(region, expected);

  const std::optional<Found> found = find("ab");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, at(8));
  EXPECT_EQ(found->position, 0);
  EXPECT_EQ(found->stamp, 0x04030201u);
  EXPECT_EQ(found->value, "123");
}

TEST_F(RecordAreaTest, AppendsFollowOneAnotherInTheOrderOfTheirKeys) {
  useRegion(Bytes(100, kFree));
  putWord(region, 0, 0);
  putWord(region, 4, 0);
  ASSERT_EQ(store("x", "1", X.stamp), StoreResult::Stored);
  ASSERT_EQ(store("y", "22", Y.stamp), StoreResult::Stored);
  ASSERT_EQ(store("z", "333", Z.stamp), StoreResult::Stored);
  EXPECT_EQ(region, encodeArea({X, Y, Z}, 100, kFree));
  EXPECT_EQ(find("z")->position, 2);
  EXPECT_EQ(find("z")->address, at(8 + 22 + 23));
}

TEST_F(RecordAreaTest, AnEqualSizeReplacementRewritesValueAndStampInPlace) {
  useRegion(encodeArea({{"ab", "123", 1}, Z}, 80, kFree));
  ASSERT_EQ(store("ab", "456", 2), StoreResult::Stored);
  EXPECT_EQ(region, encodeArea({{"ab", "456", 2}, Z}, 80, kFree));
  // The same value again still renews the stamp.
  ASSERT_EQ(store("ab", "456", 3), StoreResult::Stored);
  EXPECT_EQ(region, encodeArea({{"ab", "456", 3}, Z}, 80, kFree));
}

TEST_F(RecordAreaTest, AReplacementOfAnotherSizeMovesWhatFollowsAndNothingElse) {
  struct Case {
    const char* name;
    Pair replacement;
    std::vector<Pair> after;
  };
  const Pair longerY{"y", "22" + std::string(10, 'L'), 9};
  const Pair shorterY{"y", "2", 9};
  const Pair emptyY{"y", "", 9};
  const Pair longerX{"x", "1111", 9};
  const Pair shorterZ{"z", "", 9};
  const Case cases[] = {
      {"Y grows by 10: Z moves up", longerY, {X, longerY, Z}},
      {"Y shrinks by 1: Z moves down", shorterY, {X, shorterY, Z}},
      {"Y loses its value", emptyY, {X, emptyY, Z}},
      {"X, the first, grows", longerX, {longerX, Y, Z}},
      {"Z, the last, shrinks: nothing to move", shorterZ, {X, Y, shorterZ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t regionSize = 120;
    useRegion(encodeArea({X, Y, Z}, regionSize, kFree));
    const Bytes before = region;
    ASSERT_EQ(store(c.replacement.key, c.replacement.value, 9), StoreResult::Stored);
    // The bytes past the new end keep what they held: free space after a
    // growth, the old tail of the used area after a shrink.
    const size_t newEnd = 8 + usedBytesOf(c.after);
    EXPECT_EQ(region, withPrefix(before, encodeArea(c.after, regionSize), newEnd));
    EXPECT_EQ(find(c.replacement.key)->value, c.replacement.value);
  }
}

TEST_F(RecordAreaTest, ARemovalMovesWhatFollowsDownAndZeroesTheFreedTail) {
  struct Case {
    const char* key;
    std::vector<Pair> after;
    size_t removedSize;
  };
  const Case cases[] = {
      {"x", {Y, Z}, 22},
      {"y", {X, Z}, 23},
      {"z", {X, Y}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const size_t regionSize = 110;
    useRegion(encodeArea({X, Y, Z}, regionSize, kFree));
    const Bytes before = region;
    remove(c.key);
    const size_t newEnd = 8 + usedBytesOf(c.after);
    Bytes expected = withPrefix(before, encodeArea(c.after, regionSize), newEnd);
    std::fill_n(expected.begin() + static_cast<ptrdiff_t>(newEnd), c.removedSize, 0);
    EXPECT_EQ(region, expected);
    EXPECT_FALSE(find(c.key));
  }
}

TEST_F(RecordAreaTest, RemovingTheOnlyRecordLeavesAnAreaOfZeros) {
  useRegion(Bytes(40, 0));
  ASSERT_EQ(store("ab", "123", 5), StoreResult::Stored);
  remove("ab");
  EXPECT_EQ(region, Bytes(40, 0));
}

TEST_F(RecordAreaTest, EmptyKeysAndValuesAreRecordsOfTheirOwn) {
  useRegion(Bytes(100, 0));
  ASSERT_EQ(store("a", "1", 1), StoreResult::Stored);
  EXPECT_FALSE(find(""));
  ASSERT_EQ(store("", "v", 2), StoreResult::Stored);
  ASSERT_EQ(store("k", "", 3), StoreResult::Stored);
  EXPECT_EQ(region, encodeArea({{"a", "1", 1}, {"", "v", 2}, {"k", "", 3}}, 100));

  const std::optional<Found> emptyKey = find("");
  ASSERT_TRUE(emptyKey);
  EXPECT_EQ(emptyKey->position, 1);
  EXPECT_EQ(emptyKey->value, "v");
  EXPECT_EQ(find("", KeyMatch::Prefix)->position, 0);
  EXPECT_EQ(find("k")->value, "");
}

TEST_F(RecordAreaTest, APrefixMatchesTheFirstKeyThatBeginsWithIt) {
  useRegion(Bytes(200, 0));
  for (const char* key : {"abc", "abd", "ABC", "b", "\xE9t\xE9"}) ASSERT_EQ(store(key, "v"), StoreResult::Stored);
  struct Case {
    const char* key;
    KeyMatch match;
    int32_t position;  // -1: not found
  };
  const Case cases[] = {
      {"abc", KeyMatch::Exact, 0},   {"ab", KeyMatch::Exact, -1},   {"abcd", KeyMatch::Exact, -1},
      {"ab", KeyMatch::Prefix, 0},   {"abd", KeyMatch::Prefix, 1},  {"abc", KeyMatch::Prefix, 0},
      {"abcd", KeyMatch::Prefix, -1},  // longer than the key it begins with
      {"AB", KeyMatch::Prefix, 2},   {"Ab", KeyMatch::Prefix, -1},  {"aB", KeyMatch::Exact, -1},
      {"", KeyMatch::Prefix, 0},     {"b", KeyMatch::Exact, 3},     {"bb", KeyMatch::Prefix, -1},
      {"\xE9", KeyMatch::Prefix, 4}, {"\xC9T\xC9", KeyMatch::Exact, -1},
  };
  for (const Case& c : cases) {
    const std::optional<Found> found = find(c.key, c.match);
    EXPECT_EQ(found ? found->position : -1, c.position) << '"' << c.key << '"' << (c.match == KeyMatch::Prefix);
  }
}

// Keys are screened word by word; a key that differs from a stored one in a
// single byte, wherever that byte lies, must not match it, in either mode.
TEST_F(RecordAreaTest, AKeyThatDiffersInAnyOneByteDoesNotMatch) {
  for (const size_t length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40}) {
    std::string stored;
    for (size_t i = 0; i < length; ++i) stored.push_back(static_cast<char>('a' + i % 26));
    useRegion(Bytes(200, 0));
    ASSERT_EQ(store(stored, "v"), StoreResult::Stored);
    EXPECT_TRUE(find(stored)) << length;
    EXPECT_TRUE(find(stored, KeyMatch::Prefix)) << length;
    for (size_t at = 0; at < length; ++at) {
      std::string other = stored;
      other[at] = '#';
      EXPECT_FALSE(find(other)) << length << " at " << at;
      EXPECT_FALSE(find(other, KeyMatch::Prefix)) << length << " at " << at;
    }
  }
}

TEST_F(RecordAreaTest, LengthsOfTwoToTheSixteenMakeACheckProductOfZero) {
  const std::string key(1 << 16, 'k');
  const std::string value(1 << 16, 'v');
  useRegion(Bytes(8 + (2 << 16) + 20, 0));  // exactly one such record
  ASSERT_EQ(store(key, value, 7), StoreResult::Stored);
  EXPECT_EQ(wordAt(region, 8), 0u);
  EXPECT_EQ(wordAt(region, 12), 1u << 17);
  EXPECT_EQ(wordAt(region, 16), 1u << 16);
  EXPECT_EQ(wordAt(region, 20), 1u << 16);
  EXPECT_EQ(wordAt(region, region.size() - 4), 7u);
  EXPECT_EQ(find(key)->value, value);
}

TEST_F(RecordAreaTest, OutputsAreWrittenOnlyWhenWanted) {
  useRegion(encodeArea({X, Y, Z}, 100));
  int32_t position = -2;
  EXPECT_EQ(findRecord(area(), "z", KeyMatch::Exact, {nullptr, &position}), FindResult::Found);
  EXPECT_EQ(position, 2);
  uint32_t stamp = 0;
  EXPECT_EQ(findRecord(area(), "y", KeyMatch::Exact, {nullptr, nullptr, &stamp}), FindResult::Found);
  EXPECT_EQ(stamp, Y.stamp);
}

// Records A to E of different sizes; a cursor at index 3 addresses D, one at
// index 5 the end of the used area.
TEST_F(RecordAreaTest, CursorsAboveAChangedRecordFollowItsMove) {
  const std::vector<Pair> records = {
      {"a", "1", 1}, {"b", "22", 2}, {"c", "333", 3}, {"d", "4444", 4}, {"e", "55555", 5}};
  enum Op { Remove, Store };
  struct Case {
    const char* name;
    Op op;
    const char* key;
    const char* value;
    int32_t startIndex;
    int32_t index;                 // the index the cursor has afterwards
    const char* addressed;         // the key of the record it addresses afterwards; null for the end
  };
  const Case cases[] = {
      {"removal below", Remove, "b", nullptr, 3, 2, "d"},
      {"removal at the cursor", Remove, "d", nullptr, 3, 3, "e"},
      {"removal above", Remove, "e", nullptr, 3, 3, "d"},
      {"growth below", Store, "b", "22222222", 3, 3, "d"},
      {"shrink below", Store, "b", "", 3, 3, "d"},
      {"growth at the cursor", Store, "d", "444444444", 3, 3, "d"},
      {"growth above", Store, "e", "5555555555", 3, 3, "d"},
      {"append", Store, "f", "6", 3, 3, "d"},
      {"end: removal below", Remove, "a", nullptr, 5, 4, nullptr},
      {"end: growth below", Store, "c", "3333333", 5, 5, nullptr},
      {"end: append", Store, "f", "6", 5, 5, "f"},
      {"unplaced: removal", Remove, "a", nullptr, -1, -1, nullptr},
      {"unplaced: growth", Store, "a", "111", -1, -1, nullptr},
  };
  for (const Case& c : cases) {
    // Each cursor of the handle in turn, the other one unplaced.
    for (EnumCursor* cursor : {&keyCursor, &valueCursor}) {
      SCOPED_TRACE(std::string(c.name) + (cursor == &keyCursor ? ", key cursor" : ", value cursor"));
      useRegion(encodeArea(records, 150));
      keyCursor = valueCursor = EnumCursor{};
      if (c.startIndex == 3) *cursor = {find("d")->address, 3};
      if (c.startIndex == 5) *cursor = {at(readUsedArea(area()).end), 5};

      if (c.op == Remove) {
        remove(c.key);
      } else {
        ASSERT_EQ(store(c.key, c.value), StoreResult::Stored);
      }

      EXPECT_EQ(cursor->index, c.index);
      uint8_t* const expected = c.startIndex == -1      ? nullptr
                                : c.addressed == nullptr ? at(readUsedArea(area()).end)
                                                         : find(c.addressed)->address;
      EXPECT_EQ(cursor->record, expected);
      if (c.addressed != nullptr) {
        EXPECT_EQ(find(c.addressed)->position, c.index);
      }
      const EnumCursor& other = cursor == &keyCursor ? valueCursor : keyCursor;
      EXPECT_EQ(other.record, nullptr);
      EXPECT_EQ(other.index, -1);
    }
  }
}

TEST_F(RecordAreaTest, APairThatDoesNotFitChangesNoByte) {
  struct Case {
    const char* name;
    size_t freeBytes;  // after X, Y, Z
    const char* key;
    const char* value;
    StoreResult result;
  };
  const Case cases[] = {
      {"append of exactly the free bytes", 25, "q", "1234", StoreResult::Stored},
      {"append one byte over", 24, "q", "1234", StoreResult::DoesNotFit},
      {"append into a full area", 0, "q", "", StoreResult::DoesNotFit},
      {"growth by exactly the free bytes", 5, "x", "123456", StoreResult::Stored},
      {"growth one byte over", 4, "x", "123456", StoreResult::DoesNotFit},
      {"equal size in a full area", 0, "y", "ab", StoreResult::Stored},
      {"shrink in a full area", 0, "y", "", StoreResult::Stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useRegion(encodeArea({X, Y, Z}, 8 + 69 + c.freeBytes, kFree));
    keyCursor = {at(8 + 69), 3};
    const Bytes before = region;
    ASSERT_EQ(store(c.key, c.value, 6), c.result);
    if (c.result == StoreResult::DoesNotFit) {
      EXPECT_EQ(region, before);
      EXPECT_EQ(keyCursor.record, at(8 + 69));
    } else {
      EXPECT_EQ(find(c.key)->value, c.value);
    }
  }
}

TEST_F(RecordAreaTest, TheUsedAreaAndItsRecordsAreReadOnlyInsideTheRegion) {
  useRegion(encodeArea({X, Y}, 100));  // X at 8 to 30, Y at 30 to 53
  struct Case {
    uint32_t usedBytes;
    uint32_t end;
  };
  const Case ends[] = {{45, 53}, {0, 8}, {92, 100}, {93, 100}, {INT32_MAX, 100}, {UINT32_MAX, 8}, {0x80000000u, 8}};
  for (const Case& c : ends) {
    putWord(region, 0, c.usedBytes);
    EXPECT_EQ(readUsedArea(area()).end, c.end) << c.usedBytes;
  }
  EXPECT_EQ(wholeRecordAt(area(), 30, 53)->value, 2u);
  EXPECT_FALSE(wholeRecordAt(area(), 30, 52));  // the stamp's last byte is missing
  EXPECT_FALSE(wholeRecordAt(area(), 53, 68));  // not even a header fits
  EXPECT_EQ(wholeRecordAt(area(), 53, 100)->recordSize(), 20u);  // zeros read as an empty record
}

TEST_F(RecordAreaTest, ADamagedAreaLeadsNoPrimitiveOutsideTheRegion) {
  const size_t regionSize = 8 + 69 + 31;  // X, Y, Z, then room for one record of 31 bytes
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* found;  // the keys of X, Y and Z that a search still finds
    size_t regionSize = 8 + 69 + 31;
  };
  const size_t y = 8 + 22, z = y + 23;
  const Case cases[] = {
      {"usedBytes runs past the region", [](Bytes& b) { putWord(b, 0, 200); putWord(b, 4, 100); }, "xyz"},
      {"usedBytes is the largest int32", [](Bytes& b) { putWord(b, 0, INT32_MAX); putWord(b, 4, UINT32_MAX); },
       "xyz"},
      {"usedBytes is -1", [](Bytes& b) { putWord(b, 0, UINT32_MAX); }, ""},
      {"usedBytes is the smallest int32", [](Bytes& b) { putWord(b, 0, 0x80000000u); }, ""},
      {"Y's key length runs past everything", [&](Bytes& b) { putWord(b, y + 8, UINT32_MAX); }, "x"},
      {"Y's lengths wrap around to its true size",
       [&](Bytes& b) { putWord(b, y + 8, UINT32_MAX); putWord(b, y + 12, 4); }, "x"},
      {"Z's value runs one byte past the used area", [&](Bytes& b) { putWord(b, z + 12, 4); }, "xy"},
      {"the used area ends inside Z's header", [](Bytes& b) { putWord(b, 0, 22 + 23 + 10); }, "xy"},
      {"recordCount claims more records", [](Bytes& b) { putWord(b, 4, 10); }, "xyz"},
      {"recordCount is -1", [](Bytes& b) { putWord(b, 4, UINT32_MAX); }, "xyz"},
      {"recordCount is 0", [](Bytes& b) { putWord(b, 4, 0); }, ""},
      {"a region of the header alone", [](Bytes& b) { putWord(b, 0, 0); putWord(b, 4, 3); }, "", 8},
      {"a header alone that claims records", [](Bytes& b) { putWord(b, 0, 69); putWord(b, 4, 3); }, "", 8},
      {"a used area that ends inside a header", [](Bytes& b) { putWord(b, 0, 10); putWord(b, 4, 1); }, "", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = encodeArea({X, Y, Z}, regionSize);
    c.damage(damaged);
    damaged.resize(c.regionSize);

    useRegion(damaged);
    for (const char* key : {"x", "y", "z"}) {
      EXPECT_EQ(find(key).has_value(), std::strchr(c.found, key[0]) != nullptr) << key;
    }
    EXPECT_FALSE(find("absent"));
    EXPECT_FALSE(find("absent", KeyMatch::Prefix));
    EXPECT_LE(readUsedArea(area()).end, region.size());

    // A store of a new key changes nothing: an append would land behind
    // the damage, where no search reaches it, or repeat a key stored there.
    const Bytes before = region;
    ASSERT_EQ(store("q", std::string(10, 'Q')), StoreResult::Damaged);
    EXPECT_EQ(region, before);

    // A removal of what can still be found leaves a header that describes
    // the region, or, when the header words cannot be true, is refused and
    // changes nothing.
    useRegion(damaged);
    if (c.found[0] != 0) {
      const bool plausible = readUsedArea(area()).plausible;
      EXPECT_EQ(tryRemove(std::string(1, c.found[0])), plausible);
      if (plausible) {
        EXPECT_GE(loadUsedBytes(region.data()), 0);
        EXPECT_LE(8 + static_cast<size_t>(loadUsedBytes(region.data())), region.size());
      } else {
        EXPECT_EQ(region, damaged);
      }
    }
  }
}

}  // namespace
}  // namespace zelvik
