// Bad input to every kind of export, and what each gets: a clear code, the
// documented failure result (never a null text), and nothing lost. The
// table in docs/RELIABILITY.md lists the same cases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "reliability/area_peek.h"
#include "store/record_header.h"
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

TEST_F(BadInput, ANullHandleIsABadArgumentForEveryChannelExport) {
  const Library& l = lib();
  struct Call {
    const char* name;
    std::function<bool()> givesFailureResult;
  };
  const Call calls[] = {
      {"cacheSetA", [&] { return l.cacheSetA(nullptr, "k", "v") == CACHE_BAD_ARGUMENT; }},
      {"cacheGetA", [&] { return std::string(l.cacheGetA(nullptr, "k")).empty(); }},
      {"cacheGetIntA", [&] { return l.cacheGetIntA(nullptr, "k") == 0; }},
      {"cacheGetDoubleA", [&] { return l.cacheGetDoubleA(nullptr, "k") == 0.0; }},
      {"cacheLastUpdateA", [&] { return l.cacheLastUpdateA(nullptr, "k") == 0; }},
      {"cacheDeleteA", [&] { return l.cacheDeleteA(nullptr, "k") == CACHE_BAD_ARGUMENT; }},
      {"cacheWipeA", [&] { return l.cacheWipeA(nullptr, "k") == CACHE_BAD_ARGUMENT; }},
      {"cacheExistsA", [&] { return l.cacheExistsA(nullptr, "k") == 0; }},
      {"cacheCount", [&] { return l.cacheCount(nullptr) == CACHE_BAD_ARGUMENT; }},
      {"cacheKeyA", [&] { return std::string(l.cacheKeyA(nullptr, 0)).empty(); }},
      {"cacheValueA", [&] { return std::string(l.cacheValueA(nullptr, 0)).empty(); }},
      {"cacheCleanup", [&] { return l.cacheCleanup(nullptr) == CACHE_BAD_ARGUMENT; }},
      {"cacheClose", [&] { return l.cacheClose(nullptr) == CACHE_BAD_ARGUMENT; }},
      {"cacheDebugEnable", [&] { return l.cacheDebugEnable(nullptr, 1) == CACHE_BAD_ARGUMENT; }},
      {"cacheSetW", [&] { return l.cacheSetW(nullptr, u"k", u"v") == CACHE_BAD_ARGUMENT; }},
      {"cacheGetW", [&] { return l.cacheGetW(nullptr, u"k")[0] == 0; }},
      {"cacheKeyW", [&] { return l.cacheKeyW(nullptr, 0)[0] == 0; }},
      {"cacheValueW", [&] { return l.cacheValueW(nullptr, 0)[0] == 0; }},
  };
  for (const Call& call : calls) {
    processError();
    EXPECT_TRUE(call.givesFailureResult()) << call.name;
    EXPECT_EQ(processError(), CACHE_BAD_ARGUMENT) << call.name;
  }
}

TEST_F(BadInput, ANullTextIsABadArgumentOfTheHandle) {
  const Library& l = lib();
  const std::function<void()> calls[] = {
      [&] { EXPECT_EQ(l.cacheSetA(channel, nullptr, "v"), CACHE_BAD_ARGUMENT); },
      [&] { EXPECT_EQ(l.cacheSetA(channel, "k", nullptr), CACHE_BAD_ARGUMENT); },
      [&] { EXPECT_STREQ(l.cacheGetA(channel, nullptr), ""); },
      [&] { EXPECT_EQ(l.cacheGetIntA(channel, nullptr), 0); },
      [&] { EXPECT_EQ(l.cacheGetDoubleA(channel, nullptr), 0.0); },
      [&] { EXPECT_EQ(l.cacheLastUpdateA(channel, nullptr), 0); },
      [&] { EXPECT_EQ(l.cacheDeleteA(channel, nullptr), CACHE_BAD_ARGUMENT); },
      [&] { EXPECT_EQ(l.cacheWipeA(channel, nullptr), CACHE_BAD_ARGUMENT); },
      [&] { EXPECT_EQ(l.cacheExistsA(channel, nullptr), 0); },
      [&] { EXPECT_EQ(l.cacheSetW(channel, nullptr, u"v"), CACHE_BAD_ARGUMENT); },
      [&] { EXPECT_EQ(l.cacheGetW(channel, nullptr)[0], 0); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    handleError();
    calls[i]();
    EXPECT_EQ(handleError(), CACHE_BAD_ARGUMENT) << "call " << i;
  }
  EXPECT_EQ(lib().cacheCount(channel), 1);
}

TEST_F(BadInput, EmptyTextIsAKeyAndAValue) {
  EXPECT_EQ(lib().cacheSetA(channel, "", ""), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, ""), "");
  EXPECT_EQ(handleError(), CACHE_OK);
  EXPECT_EQ(lib().cacheExistsA(channel, ""), 1);
  EXPECT_EQ(lib().cacheDeleteA(channel, ""), CACHE_OK);
}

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
  EXPECT_EQ(lib().cacheInitA(nullptr, 2), nullptr);
  EXPECT_EQ(processError(), CACHE_BAD_ARGUMENT);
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

// On POSIX, ANSI text is UTF-8 and a UTF-16 text with an unpaired surrogate
// has no counterpart: it is refused. Windows converts to the thread's code
// page with no flags and puts a '?' in place of every unit that it cannot
// convert, so the text is stored with the question mark.
TEST_F(BadInput, TextThatCannotBeConvertedIsRefusedOrReplaced) {
  const char16_t loneSurrogate[] = {u'k', 0xD800, u'x', 0};
#ifdef _WIN32
  EXPECT_EQ(lib().cacheSetW(channel, loneSurrogate, u"v"), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, "k?x"), "v");
  EXPECT_EQ(lib().cacheDeleteA(channel, "k?x"), CACHE_OK);
  zelvik_channel* replaced = lib().cacheInitW(loneSurrogate, 2);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(processError(), CACHE_OK);
  lib().cacheClose(replaced);
#else
  EXPECT_EQ(lib().cacheSetW(channel, loneSurrogate, u"v"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheSetW(channel, u"k", loneSurrogate), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheInitW(loneSurrogate, 2), nullptr);
  EXPECT_EQ(processError(), CACHE_BAD_ARGUMENT);
#endif
  EXPECT_EQ(lib().cacheCount(channel), 1);
}

TEST_F(BadInput, PositionsOutOfRangeGiveTheEmptyText) {
  for (int32_t position : {-1, 1, 2, INT_MAX, INT_MIN}) {
    EXPECT_STREQ(lib().cacheKeyA(channel, position), "") << position;
    EXPECT_EQ(handleError(), CACHE_NOT_FOUND) << position;
    EXPECT_STREQ(lib().cacheValueA(channel, position), "") << position;
    EXPECT_EQ(handleError(), CACHE_BAD_ARGUMENT) << position;
  }
  for (int32_t position : {-1, 256, INT_MAX}) {
    EXPECT_STREQ(lib().cacheChannelByPosA(position), "") << position;
    EXPECT_EQ(processError(), CACHE_BAD_ARGUMENT) << position;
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
// read, a new key is refused, and a repair brings the channel back.
TEST_F(BadInput, ADamagedChannelIsReadUpToTheDamageAndRefusesNewKeys) {
  ASSERT_EQ(lib().cacheSetA(channel, "second", "2"), CACHE_OK);
  ASSERT_EQ(lib().cacheSetA(channel, "third", "3"), CACHE_OK);
  const RecordArea area = areaOf(channel);
  const uint32_t second = 8 + 4 + 4 + 20;
  storeHeader(area.base + second, {6, 1u << 30});  // lengths, agreeing check words, that run far past the region

  EXPECT_STREQ(lib().cacheGetA(channel, "kept"), "safe");
  EXPECT_STREQ(lib().cacheGetA(channel, "third"), "");
  EXPECT_EQ(handleError(), CACHE_NOT_FOUND);
  EXPECT_EQ(lib().cacheExistsA(channel, "second"), 0);
  EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_CHANNEL_DAMAGED);
  EXPECT_EQ(lib().cacheSetW(channel, u"new", u"x"), CACHE_CHANNEL_DAMAGED);
  EXPECT_EQ(lib().cacheSetA(channel, "kept", "safe"), CACHE_OK);  // a pair before the damage still changes
  EXPECT_EQ(lib().cacheCount(channel), 3);
  EXPECT_STREQ(lib().cacheKeyA(channel, 0), "kept");
  EXPECT_STREQ(lib().cacheKeyA(channel, 1), "");
  EXPECT_EQ(handleError(), CACHE_ENUM_FAILED);
  EXPECT_STREQ(lib().cacheValueA(channel, 2), "");
  EXPECT_EQ(lib().cacheWipeA(channel, "t"), 0);
  EXPECT_EQ(lib().cacheDeleteA(channel, "third"), CACHE_NOT_FOUND);

  const AreaCheck check = checkChannelBytes(channel);
  ASSERT_FALSE(check.whole());
  EXPECT_EQ(check.problems.front().kind, AreaProblemKind::RecordPastUsedEnd);
  EXPECT_EQ(check.problems.front().position, 1);
  repairArea(area);
  EXPECT_EQ(lib().cacheCount(channel), 1);
  EXPECT_EQ(lib().cacheSetA(channel, "new", "x"), CACHE_OK);
  EXPECT_EQ(lib().cacheDeleteA(channel, "new"), CACHE_OK);
  lib().cacheCleanup(channel);
}

}  // namespace
}  // namespace zelvik::test
