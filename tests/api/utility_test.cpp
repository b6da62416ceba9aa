// The utilities as a host sees them: CRC-32, the MD5 digest and Unix time,
// in their A and W forms, with the process's last error they leave.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/library.h"

namespace zelvik::test {
namespace {

constexpr uint32_t kCrcOfNullText = 0xFFFFFFFAu;

#ifdef _WIN32
// The ANSI code page under Wine, as on a western Windows, is 1252.
const std::string kAnsiEAcute = "\xE9";
#else
const std::string kAnsiEAcute = "\xC3\xA9";
#endif

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The digits of a W digest; they are ASCII.
std::string digitsOf(const char16_t* wide) {
  std::string digits;
  for (; *wide != 0; ++wide) digits.push_back(static_cast<char>(*wide));
  return digits;
}

class Utility : public testing::Test {
 protected:
  void SetUp() override { lib().cacheError(nullptr); }
};

TEST_F(Utility, Crc32OfKnownTexts) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0u},
      {"123456789", 0xCBF43926u},
      {"\x80\xFF", 0x57586539u},  // bytes of 0x80 and above count as unsigned
  };
  for (const auto& c : cases) EXPECT_EQ(lib().cacheCRC32A(c.text), c.crc) << c.text;
}

TEST_F(Utility, HashOnceOfKnownTexts) {
  EXPECT_STREQ(lib().cacheHashOnceA(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_STREQ(lib().cacheHashOnceA("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
}

// A text whose CRC-32 happens to be the failure value gives the same result
// as a null text; only the process's last error tells them apart.
TEST_F(Utility, OnlyTheLastErrorTellsANullTextFromAnUnluckyOne) {
  EXPECT_EQ(lib().cacheCRC32A("zelvik-0-D\rC\xA7"), kCrcOfNullText);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  EXPECT_EQ(lib().cacheCRC32A(nullptr), kCrcOfNullText);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
}

TEST_F(Utility, NullTextIsABadArgument) {
  EXPECT_EQ(lib().cacheCRC32A(nullptr), kCrcOfNullText);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCRC32W(nullptr), kCrcOfNullText);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);

  const char* narrow = lib().cacheHashOnceA(nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "");
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  const char16_t* wide = lib().cacheHashOnceW(nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
}

// Success writes no last error: a 0 stays 0 and an earlier -6 stays -6.
TEST_F(Utility, SuccessLeavesTheProcessLastErrorAlone) {
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"cacheCRC32A", [] { lib().cacheCRC32A("text"); }},
      {"cacheCRC32W", [] { lib().cacheCRC32W(u"text"); }},
      {"cacheHashOnceA", [] { lib().cacheHashOnceA("text"); }},
      {"cacheHashOnceW", [] { lib().cacheHashOnceW(u"text"); }},
      {"UnixTime", [] { lib().UnixTime(); }},
  };
  for (const auto& c : calls) {
    c.call();
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK) << c.name;
    lib().cacheCRC32A(nullptr);
    c.call();
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT) << c.name;
  }
}

TEST_F(Utility, HashOnceReturnsOneBufferThatTheNextCallOverwrites) {
  const char* first = lib().cacheHashOnceA("abc");
  EXPECT_STREQ(first, "900150983CD24FB0D6963F7D28E17F72");
  const char* second = lib().cacheHashOnceA("a");
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "0CC175B9C0F1B6A831C399E269772661");
  EXPECT_EQ(lib().cacheHashOnceA(nullptr), first);
  EXPECT_STREQ(first, "");

  const char16_t* wide = lib().cacheHashOnceW(u"abc");
  EXPECT_EQ(lib().cacheHashOnceW(u"a"), wide);
  EXPECT_EQ(digitsOf(wide), "0CC175B9C0F1B6A831C399E269772661");
  EXPECT_EQ(lib().cacheHashOnceW(nullptr), wide);
  EXPECT_EQ(wide[0], 0);
}

TEST_F(Utility, TheTwoHashFormsKeepSeparateBuffers) {
  const char* narrow = lib().cacheHashOnceA("abc");
  const char16_t* wide = lib().cacheHashOnceW(u"message digest");
  EXPECT_STREQ(narrow, "900150983CD24FB0D6963F7D28E17F72");
  lib().cacheHashOnceW(nullptr);
  EXPECT_STREQ(narrow, "900150983CD24FB0D6963F7D28E17F72");

  lib().cacheHashOnceW(u"message digest");
  lib().cacheHashOnceA(nullptr);
  EXPECT_EQ(digitsOf(wide), "F96B697D7CB7938D525A2F31AAF161D0");
}

// A W form narrows its text to the thread's ANSI code page and hashes those
// bytes, so it agrees with the A form given them. Up to 31 units are
// narrowed inline, 32 and more on the heap; the bytes are the same.
TEST_F(Utility, WideFormsHashTheNarrowedBytes) {
  const struct {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"", ""},
      {u"123456789", "123456789"},
      {u"\u00E9", kAnsiEAcute},
      {std::u16string(31, u'\u00E9'), repeated(kAnsiEAcute, 31)},
      {std::u16string(32, u'\u00E9'), repeated(kAnsiEAcute, 32)},
      {std::u16string(32, u'k'), std::string(32, 'k')},
      {std::u16string(500, u'\u00E9'), repeated(kAnsiEAcute, 500)},
  };
  for (const auto& c : cases) {
    const size_t units = c.wide.size();
    EXPECT_EQ(lib().cacheCRC32W(c.wide.c_str()), lib().cacheCRC32A(c.ansi.c_str())) << units << " units";
    const std::string expected = lib().cacheHashOnceA(c.ansi.c_str());
    EXPECT_EQ(digitsOf(lib().cacheHashOnceW(c.wide.c_str())), expected) << units << " units";
  }
  EXPECT_EQ(lib().cacheCRC32W(u"123456789"), 0xCBF43926u);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
}

// An unpaired surrogate has no ANSI form. Windows substitutes '?', its
// documented default character; strict UTF-8 refuses the text, which the W
// forms then report as a bad argument.
TEST_F(Utility, UnpairedSurrogate) {
  const char16_t wide[] = {u'a', 0xDC00, u'b', 0};
#ifdef _WIN32
  EXPECT_EQ(lib().cacheCRC32W(wide), lib().cacheCRC32A("a?b"));
  EXPECT_EQ(digitsOf(lib().cacheHashOnceW(wide)), lib().cacheHashOnceA("a?b"));
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
#else
  EXPECT_EQ(lib().cacheCRC32W(wide), kCrcOfNullText);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  lib().cacheHashOnceW(u"abc");
  EXPECT_EQ(lib().cacheHashOnceW(wide)[0], 0);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
#endif
}

TEST_F(Utility, UnixTimeFollowsTheSystemClock) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t now = lib().UnixTime();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
}

// Whole seconds: two calls within one second agree, whatever the
// milliseconds. Two calls in a row may straddle a second once, not twice.
TEST_F(Utility, UnixTimeIsTheSameWithinASecond) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t first = lib().UnixTime();
    const int64_t second = lib().UnixTime();
    if (first == second) return;
    EXPECT_EQ(second, first + 1);
  }
  ADD_FAILURE() << "two calls in a row differed twice";
}

// Threads that hash at the same time each read their own digest, never
// another thread's or a mixture of two.
TEST_F(Utility, ConcurrentHashesDoNotMix) {
  const std::string texts[] = {"abc", "message digest", "abcdefghijklmnopqrstuvwxyz", ""};
  std::vector<std::string> expected;
  for (const auto& text : texts) expected.push_back(lib().cacheHashOnceA(text.c_str()));

  std::vector<int> mismatches(std::size(texts), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::size(texts); ++t) {
    threads.emplace_back([&, t] {
      const std::u16string wide(texts[t].begin(), texts[t].end());
      for (int round = 0; round < 2000; ++round) {
        if (lib().cacheHashOnceA(texts[t].c_str()) != expected[t]) ++mismatches[t];
        if (digitsOf(lib().cacheHashOnceW(wide.c_str())) != expected[t]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < std::size(texts); ++t) EXPECT_EQ(mismatches[t], 0) << texts[t];
}

}  // namespace
}  // namespace zelvik::test
