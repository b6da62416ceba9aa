// Bad input that could harm a channel's bytes or the registry's slots: odd
// channel names, keys and values too large for the channel, values that are
// no numbers, and a channel that a dead writer left damaged. Each gets a
// clear code and loses nothing: after every case the pair stored first still
// reads and the channel's bytes are whole. Null handles and texts, positions
// out of range and text that cannot be converted are tested with the exports
// they go to, in the API suite; docs/RELIABILITY.md lists every case and
// where it is tried.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "reliability/area_peek.h"
#include "store/format/record_header.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

#ifdef _WIN32
constexpr int32_t kBackslashNameStatus = CACHE_SYSTEM_ERROR;
#else
constexpr int32_t kBackslashNameStatus = CACHE_OK;
#endif

class BadInput : public testing::Test {
 protected:
  void SetUp() override {
    channel = lib().cacheInitA(name.c_str(), 2);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(lib().cacheSetA(channel, "kept", "safe"), CACHE_OK);
  }
  void TearDown() override {
    // Whatever the case did, the pair stored first is still there.
    EXPECT_STREQ(lib().cacheGetA(channel, "kept"), "safe");
    EXPECT_TRUE(checkChannelBytes(channel).whole()) << describeCheck(checkChannelBytes(channel));
    lib().cacheClose(channel);
  }
  int32_t handleError() { return lib().cacheError(channel); }
  int32_t processError() { return lib().cacheError(nullptr); }

  const std::string name = uniqueName("bad");
  zelvik_channel* channel = nullptr;
};

TEST_F(BadInput, OddChannelNamesAreRefusedOrWorkButNeverLeakASlot) {
  const std::string longest = uniqueNameOfLength(63);
  struct Name {
    std::string text;
    int32_t expected;  // the process's last error of the open
  };
  const std::vector<Name> names = {
      {"", CACHE_BAD_ARGUMENT},
      {longest, CACHE_OK},
      {uniqueNameOfLength(64), CACHE_BAD_ARGUMENT},
      {uniqueNameOfLength(300), CACHE_BAD_ARGUMENT},
      {uniqueName("with/slash"), CACHE_OK},
      // Windows keeps a backslash in a kernel object's name for its
      // namespaces ("Global\\"), so it refuses the channel's memory.
      {uniqueName("with\\backslash"), kBackslashNameStatus},
      {uniqueName("high\xC4\xD6\xFF"), CACHE_OK},
      {uniqueName("with space and \x01"), CACHE_OK},
  };
  const int32_t openBefore = lib().cacheChannelCount();
  for (const Name& n : names) {
    zelvik_channel* opened = lib().cacheInitA(n.text.c_str(), 2);
    const int32_t status = processError();
    EXPECT_EQ(status, n.expected) << n.text;
    if (opened != nullptr) {
      EXPECT_EQ(lib().cacheSetA(opened, "k", "v"), CACHE_OK) << n.text;
      EXPECT_STREQ(lib().cacheGetA(opened, "k"), "v") << n.text;
      EXPECT_EQ(lib().cacheClose(opened), CACHE_OK);
    }
    EXPECT_EQ(lib().cacheChannelCount(), openBefore) << n.text;
  }
}

TEST_F(BadInput, HugeKeysAndValuesAndAFullChannelChangeNothing) {
  const std::string megabyte(1 << 20, 'k');
  EXPECT_EQ(lib().cacheSetA(channel, megabyte.c_str(), "v"), CACHE_OK);  // a key of 1 MiB fits in 2 MiB
  EXPECT_EQ(lib().cacheExistsA(channel, megabyte.c_str()), 1);
  const std::string tooLarge(3 << 20, 'v');
  EXPECT_EQ(lib().cacheSetA(channel, "big", tooLarge.c_str()), CACHE_CHANNEL_FULL);
  EXPECT_EQ(handleError(), CACHE_CHANNEL_FULL);
  EXPECT_EQ(lib().cacheSetA(channel, megabyte.c_str(), tooLarge.c_str()), CACHE_CHANNEL_FULL);
  EXPECT_STREQ(lib().cacheGetA(channel, megabyte.c_str()), "v");

  // Fill what is left with pairs of 64 KiB until one does not fit.
  const std::string block(64 << 10, 'b');
  int stored = 0;
  while (lib().cacheSetA(channel, ("fill" + std::to_string(stored)).c_str(), block.c_str()) == CACHE_OK) ++stored;
  EXPECT_EQ(handleError(), CACHE_CHANNEL_FULL);
  EXPECT_GT(stored, 10);
  EXPECT_EQ(lib().cacheCount(channel), stored + 2);
  // Growing a stored pair past the end fails too, and leaves it as it was.
  EXPECT_EQ(lib().cacheSetA(channel, "fill0", (block + block).c_str()), CACHE_CHANNEL_FULL);
  EXPECT_EQ(std::string(lib().cacheGetA(channel, "fill0")), block);
  // Room made by a deletion is used again.
  EXPECT_EQ(lib().cacheDeleteA(channel, "fill0"), CACHE_OK);
  EXPECT_EQ(lib().cacheSetA(channel, "again", block.c_str()), CACHE_OK);
  EXPECT_EQ(lib().cacheWipeA(channel, "fill"), stored - 1);
  EXPECT_EQ(lib().cacheDeleteA(channel, megabyte.c_str()), CACHE_OK);
  EXPECT_EQ(lib().cacheDeleteA(channel, "again"), CACHE_OK);
  lib().cacheCleanup(channel);
}

TEST_F(BadInput, NumbersThatDoNotFitOrAreNoNumbers) {
  const struct {
    const char* value;
    int32_t integer;
    double decimal;
  } values[] = {
      {"99999999999999999999", INT32_MAX, 1e20}, {"-99999999999999999999", INT32_MIN, -1e20},
      {"abc", 0, 0.0},                            {"  +7,5kg", 7, 7.5},
      {"1e999", 1, HUGE_VAL},                     {"", 0, 0.0},
  };
  for (const auto& v : values) {
    ASSERT_EQ(lib().cacheSetA(channel, "n", v.value), CACHE_OK);
    EXPECT_EQ(lib().cacheGetIntA(channel, "n"), v.integer) << v.value;
    EXPECT_EQ(lib().cacheGetDoubleA(channel, "n"), v.decimal) << v.value;
    EXPECT_EQ(handleError(), CACHE_OK) << v.value;
  }
  EXPECT_EQ(lib().cacheDeleteA(channel, "n"), CACHE_OK);
}

// Every export on a channel whose bytes a dead writer left damaged: none
// crashes or reads outside the region, the pairs before the damage still
// read, and a repair brings the channel back. Where the keys have an index
// (the channel's objects are our own), it still finds every pair it was
// told of, those behind the damage too, and takes new ones; every walk (a
// listing, a wipe) stops at the damage and says so. Without an index the
// pairs behind the damage are out of reach and a new key is refused, since
// no search would reach it.
TEST_F(BadInput, ADamagedChannelIsReadUpToTheDamageAndRefusesNewKeysWhereItIsWalked) {
  ASSERT_EQ(lib().cacheSetA(channel, "second", "2"), CACHE_OK);
  ASSERT_EQ(lib().cacheSetA(channel, "third", "3"), CACHE_OK);
  const RecordArea area = areaOf(channel);
  const uint32_t second = offsetOfKey(channel, "second");
  ASSERT_NE(second, 0u);
  storeHeader(area.base + second, {6, 1u << 30});  // lengths, agreeing check words, that run far past the region

  EXPECT_STREQ(lib().cacheGetA(channel, "kept"), "safe");
  EXPECT_EQ(lib().cacheSetA(channel, "kept", "safe"), CACHE_OK);  // a pair before the damage still changes
  // The damaged record itself is found by neither: its lengths run out of
  // the region.
  EXPECT_EQ(lib().cacheExistsA(channel, "second"), 0);
  EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
  if (platform::kChannelsAreOurOwn) {
    EXPECT_STREQ(lib().cacheGetA(channel, "third"), "3");
    EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_OK);
    EXPECT_EQ(lib().cacheCount(channel), 4);
  } else {
    EXPECT_STREQ(lib().cacheGetA(channel, "third"), "");
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);  // it may lie behind the damage
    EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheSetW(channel, u"new", u"x"), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheDeleteA(channel, "third"), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheCount(channel), 3);
  }
  const int32_t count = lib().cacheCount(channel);
  EXPECT_STREQ(lib().cacheKeyA(channel, 0), "kept");
  EXPECT_STREQ(lib().cacheKeyA(channel, 1), "");
  EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
  EXPECT_STREQ(lib().cacheValueA(channel, 2), "");
  EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
  EXPECT_EQ(lib().cacheWipeA(channel, "t"), CACHE_CHANNEL_DAMAGED);
  EXPECT_EQ(lib().cacheCount(channel), count);  // the wipe removed nothing

  const AreaCheck check = checkChannelBytes(channel);
  ASSERT_FALSE(check.whole());
  EXPECT_EQ(check.problems.front().kind, AreaProblemKind::RecordPastUsedEnd);
  EXPECT_EQ(check.problems.front().position, 1);
  repairChannelBytes(channel);
  EXPECT_EQ(lib().cacheCount(channel), 1);
  EXPECT_STREQ(lib().cacheGetA(channel, "third"), "");  // cut away with the damage, from the index too
  EXPECT_EQ(handleError(), CACHE_NOT_FOUND);
  EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_OK);
  EXPECT_EQ(lib().cacheDeleteA(channel, "new"), CACHE_OK);
  lib().cacheCleanup(channel);
}

// How a listing of positions 0 to the count less one ends: CACHE_OK when
// every position gave a text, else the count's failure or the last error of
// the first position that gave none.
template <typename ReadAt>
int32_t listingEnd(zelvik_channel* channel, ReadAt readAt) {
  const int32_t count = lib().cacheCount(channel);
  if (count < 0) return count;
  for (int32_t position = 0; position < count; ++position) {
    if (!readAt(position)) return lib().cacheError(channel);
  }
  return CACHE_OK;
}

// Header words that cannot be true of the region, and records that end
// short of them: every read says CACHE_CHANNEL_DAMAGED where a clean answer
// would be wrong (a miss of a key that may lie behind the damage, a count
// taken from damaged bytes, a number of removals of records that zeroed
// memory seems to hold), and nothing is changed. A pair whose whole record
// the walk reaches before the used area ends still reads, whatever the
// count says.
TEST_F(BadInput, DamagedHeaderWordsAreReportedByEveryRead) {
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(lib().cacheSetA(channel, key, "1234"), CACHE_OK);
  const RecordArea area = areaOf(channel);
  const int32_t used = loadUsedBytes(area.base);  // four whole records: kept, a, b, c
  const auto room = static_cast<int32_t>(roomOf(area));
  const uint32_t first = firstRecordOf(area);
  struct Case {
    const char* name;
    int32_t usedBytes;
    int32_t recordCount;
    bool keptReads;  // the first pair is still found
    int32_t count;   // what cacheCount answers
    // The hole words, which only a spaced area has: this area has no holes.
    uint32_t freedBytes = 0;
    uint32_t passHole = 0;
  };
  std::vector<Case> cases = {
      {"a count of 0 over four whole records", used, 0, false, CACHE_CHANNEL_DAMAGED},
      {"a huge count", used, 507580611, true, CACHE_CHANNEL_DAMAGED},
      {"a count of -1", used, -1, true, CACHE_CHANNEL_DAMAGED},
      // Counting checks the header words, not the records: the walks tell.
      {"a count of one more than the records", used, 5, true, 5},
      {"a large usedBytes over zeroed memory", room, 4, true, 4},
      {"a usedBytes past the region", room + 1, 4, true, CACHE_CHANNEL_DAMAGED},
      {"a usedBytes of -1", -1, 4, false, CACHE_CHANNEL_DAMAGED},
      {"a usedBytes of 0 under a count of 4", 0, 4, false, CACHE_CHANNEL_DAMAGED},
  };
  if (area.format == AreaFormat::spaced) {
    cases.push_back({"holes of 20 bytes but no hole for the pass", used, 4, true, CACHE_CHANNEL_DAMAGED, 20, 0});
    cases.push_back({"the pass's hole past the used area", used, 4, true, CACHE_CHANNEL_DAMAGED, 20,
                     first + static_cast<uint32_t>(used)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeUsedBytes(area.base, c.usedBytes);
    storeRecordCount(area.base, c.recordCount);
    storeHoleWords(channel, c.freedBytes, c.passHole);
    const AreaCheck damaged = checkChannelBytes(channel);
    ASSERT_FALSE(damaged.whole());

    EXPECT_STREQ(lib().cacheGetA(channel, "absent"), "");
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheGetIntA(channel, "absent"), 0);
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheExistsA(channel, "absent"), 0);
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(std::u16string(lib().cacheGetW(channel, u"absent")), u"");
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    if (c.keptReads) {
      EXPECT_STREQ(lib().cacheGetA(channel, "kept"), "safe");
      EXPECT_EQ(handleError(), CACHE_OK);
    } else {
      EXPECT_STREQ(lib().cacheGetA(channel, "kept"), "");
      EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    }
    EXPECT_EQ(lib().cacheCount(channel), c.count);
    if (c.count < 0) {
      EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    }
    // A listing by position, as `zelvik dump` makes it, ends in the damage
    // and never as if it had listed every pair.
    EXPECT_EQ(listingEnd(channel, [&](int32_t p) { return lib().cacheKeyA(channel, p)[0] != 0; }),
              CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(listingEnd(channel, [&](int32_t p) { return lib().cacheValueW(channel, p)[0] != 0; }),
              CACHE_CHANNEL_DAMAGED);

    // No change is made, and none is counted.
    EXPECT_EQ(lib().cacheWipeA(channel, ""), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(handleError(), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheDeleteA(channel, "absent"), CACHE_CHANNEL_DAMAGED);
    EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_CHANNEL_DAMAGED);
    const AreaCheck after = checkChannelBytes(channel);
    EXPECT_EQ(after.usedBytes, c.usedBytes);
    EXPECT_EQ(after.recordCount, c.recordCount);
    EXPECT_EQ(after.freedBytes, c.freedBytes);
    EXPECT_EQ(after.passHole, c.passHole);

    storeUsedBytes(area.base, used);
    storeRecordCount(area.base, 4);
    storeHoleWords(channel, 0, 0);
    ASSERT_TRUE(checkChannelBytes(channel).whole());
  }
  lib().cacheCleanup(channel);
}

}  // namespace
}  // namespace zelvik::test
