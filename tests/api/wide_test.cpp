// The UTF-16 forms: conversion both ways, the text result rule and its two
// pool entries, and the per-process buffer of cacheChannelByPosW.
#include <gtest/gtest.h>

#include <string>

#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// "é" in the ANSI text of each target: Wine's code page 1252, or UTF-8.
#ifdef _WIN32
const std::string kEAcuteAnsi = "\xE9";
#else
const std::string kEAcuteAnsi = "\xC3\xA9";
#endif

class Wide : public ::testing::Test {
 protected:
  void SetUp() override {
    name = uniqueName("wide");
    channel = lib().cacheInitW(widen(name).c_str(), 2);
    ASSERT_NE(channel, nullptr);
  }
  void TearDown() override { lib().cacheClose(channel); }

  std::string name;
  zelvik_channel* channel = nullptr;
};

TEST_F(Wide, TextRoundTripsAndReachesTheAnsiFormAsConvertedBytes) {
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  EXPECT_EQ(lib().cacheSetW(channel, u"caf\u00e9", u"cr\u00e8me 1,5"), CACHE_OK);
  EXPECT_EQ(std::u16string(lib().cacheGetW(channel, u"caf\u00e9")), u"cr\u00e8me 1,5");
  EXPECT_EQ(lib().cacheExistsA(channel, ("caf" + kEAcuteAnsi).c_str()), 1);
  EXPECT_EQ(std::u16string(lib().cacheKeyW(channel, 0)), u"caf\u00e9");
  EXPECT_EQ(std::u16string(lib().cacheValueW(channel, 0)), u"cr\u00e8me 1,5");

  lib().cacheSetW(channel, u"n", u"2,5");
  EXPECT_DOUBLE_EQ(lib().cacheGetDoubleW(channel, u"n"), 2.5);
  EXPECT_EQ(lib().cacheGetIntW(channel, u"n"), 2);
  EXPECT_LT(static_cast<uint32_t>(lib().cacheLastUpdateW(channel, u"n")), 10000u);
  EXPECT_EQ(lib().cacheDeleteW(channel, u"n"), CACHE_OK);
  EXPECT_EQ(lib().cacheExistsW(channel, u"n"), 0);
  EXPECT_EQ(lib().cacheWipeW(channel, u"caf"), 1);
}

TEST_F(Wide, KeysOfThirtyOneAndThirtyTwoUnitsGiveTheSameBytesAsTheirAnsiForm) {
  for (size_t units : {31u, 32u, 300u}) {
    const std::string key(units, 'k');
    lib().cacheSetW(channel, widen(key).c_str(), u"v");
    EXPECT_EQ(lib().cacheExistsA(channel, key.c_str()), 1) << units;
  }
}

TEST_F(Wide, ResultsFollowTheTextResultRule) {
  lib().cacheSetA(channel, "k", "v");
  lib().cacheCleanup(channel);
  const char16_t* value = lib().cacheGetW(channel, u"k");
  EXPECT_EQ(std::u16string(value), u"v");
  const char16_t* missing = lib().cacheGetW(channel, u"none");
  EXPECT_EQ(missing[0], 0);
  EXPECT_EQ(lib().cacheError(channel), CACHE_NOT_FOUND);
}

TEST_F(Wide, BadNamesMeetTheAnsiFormsCheck) {
  EXPECT_EQ(lib().cacheInitW(u"", 2), nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheChannelRemoveW(nullptr), CACHE_BAD_ARGUMENT);
}

// An unpaired surrogate has no ANSI form. Natively the ANSI text is UTF-8,
// which refuses it: the text reaches the ANSI form as null, a bad argument.
// Windows converts to the thread's code page with no flags and puts a '?' in
// place of every unit that it cannot convert, so the text is used with the
// question mark.
TEST_F(Wide, TextThatCannotBeConvertedIsRefusedOrReplaced) {
  const char16_t lone[] = {u'k', 0xD800, u'x', 0};
  const std::u16string loneName = widen(uniqueName("lone")) + lone;
#ifdef _WIN32
  EXPECT_EQ(lib().cacheSetW(channel, lone, u"v"), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, "k?x"), "v");
  EXPECT_EQ(lib().cacheDeleteA(channel, "k?x"), CACHE_OK);
  zelvik_channel* replaced = lib().cacheInitW(loneName.c_str(), 2);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  lib().cacheClose(replaced);
#else
  EXPECT_EQ(lib().cacheSetW(channel, lone, u"v"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
  lib().cacheGetA(channel, "none");
  EXPECT_EQ(lib().cacheSetW(channel, u"k", lone), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheInitW(loneName.c_str(), 2), nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
#endif
  EXPECT_EQ(lib().cacheCount(channel), 0);
}

// A stored text that no UTF-8 reader would take (any program can store
// such bytes through an A export) reads through every W export that hands
// out text: on Linux each bad sequence as U+FFFD, on Windows each byte as
// its code page says. Never a failure, and never out of memory.
TEST_F(Wide, StoredBytesThatAreNoUtf8ReadThroughTheWForms) {
  ASSERT_EQ(lib().cacheSetA(channel, "k\xFF", "v\xE2\x82!"), CACHE_OK);
#ifdef _WIN32
  const std::u16string key = u"k\u00FF";
  const std::u16string value = u"v\u00E2\u201A!";
#else
  const std::u16string key = u"k\uFFFD";
  const std::u16string value = u"v\uFFFD!";
#endif
  EXPECT_EQ(std::u16string(lib().cacheKeyW(channel, 0)), key);
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(std::u16string(lib().cacheValueW(channel, 0)), value);
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  lib().cacheSetA(channel, "plain", "v\xE2\x82!");
  EXPECT_EQ(std::u16string(lib().cacheGetW(channel, u"plain")), value);
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
}

TEST_F(Wide, ChannelByPosWFillsBothBuffers) {
  const char* ansi = lib().cacheChannelByPosA(0);
  const std::string laterName = uniqueName("later");
  zelvik_channel* later = lib().cacheInitA(laterName.c_str(), 2);
  EXPECT_EQ(std::u16string(lib().cacheChannelByPosW(1)), widen(laterName));
  EXPECT_EQ(std::string(ansi), laterName);  // the ANSI buffer was overwritten on the way
  EXPECT_EQ(lib().cacheChannelRemoveW(widen(laterName).c_str()), CACHE_OK);
  lib().cacheClose(later);
}

}  // namespace
}  // namespace zelvik::test
