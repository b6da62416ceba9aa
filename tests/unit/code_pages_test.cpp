// The code-page conversions of the POSIX side, where ANSI text is UTF-8:
// exact both ways, and refusing what has no counterpart instead of
// replacing it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

struct Narrowed {
  int bytes;
  bool bufferTooSmall;
  std::string text;
};

Narrowed narrow(const std::u16string& text, int outBytes = 64) {
  char out[64] = {};
  const NarrowResult result = narrowToThreadCodePage(text.data(), static_cast<int>(text.size()), out, outBytes);
  return {result.bytes, result.bufferTooSmall, std::string(out, result.bytes > 0 ? result.bytes : 0)};
}

TEST(CodePages, NarrowingWritesUtf8ForExactlyTheUnitsGiven) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {std::u16string(u"abc", 4), std::string("abc", 4)},  // the terminator counted in comes out
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\uFFFFz", "a\xEF\xBF\xBFz"},
  };
  for (const Case& c : cases) {
    const Narrowed narrowed = narrow(c.text);
    EXPECT_EQ(narrowed.text, c.utf8);
    EXPECT_EQ(narrowed.bytes, static_cast<int>(c.utf8.size()));
    EXPECT_EQ(narrowToThreadCodePage(c.text.data(), static_cast<int>(c.text.size()), nullptr, 0).bytes,
              static_cast<int>(c.utf8.size()));  // the size it needs
  }
}

TEST(CodePages, NarrowingFailsOnUnpairedSurrogates) {
  const std::u16string unpaired[] = {u"\xD800", u"a\xDC00", std::u16string(u"\xD83D" u"a"), u"\xDE00\xD83D"};
  for (const std::u16string& text : unpaired) {
    const Narrowed narrowed = narrow(text);
    EXPECT_EQ(narrowed.bytes, 0);
    EXPECT_FALSE(narrowed.bufferTooSmall);  // no buffer would do
    EXPECT_EQ(narrowToThreadCodePage(text.data(), static_cast<int>(text.size()), nullptr, 0).bytes, 0);
  }
  // A pair cut by the unit count is unpaired too.
  const std::u16string pair = u"\U0001F600";
  EXPECT_EQ(narrowToThreadCodePage(pair.data(), 1, nullptr, 0).bytes, 0);
}

TEST(CodePages, NarrowingIntoTooSmallABufferSaysSo) {
  const Narrowed narrowed = narrow(u"\u20AC\u20AC", 5);
  EXPECT_EQ(narrowed.bytes, 0);
  EXPECT_TRUE(narrowed.bufferTooSmall);
  EXPECT_EQ(narrow(u"\u20AC\u20AC", 6).bytes, 6);
}

TEST(CodePages, WideningReadsUtf8WithItsTerminator) {
  struct Case {
    std::string utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"", u""}, {"abc", u"abc"}, {"\xC3\xA9", u"\u00E9"}, {"\xEF\xBF\xBF", u"\uFFFF"}, {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    char16_t out[16];
    EXPECT_EQ(widenFromSystemCodePage(c.utf8.c_str(), out, 16), static_cast<int>(c.text.size() + 1)) << c.utf8;
    EXPECT_EQ(std::u16string(out), c.text);
    EXPECT_EQ(wideLength(out), static_cast<int>(c.text.size()));
  }
}

TEST(CodePages, WideningFailsOnBytesThatAreNoUtf8AndLeavesAnEmptyText) {
  const char* invalid[] = {
      "\xFF",              // never a UTF-8 byte
      "a\x80",             // a continuation without a lead
      "\xC3",              // cut by the terminator
      "\xE2\x82",          // cut by the terminator
      "\xC0\x80",          // an overlong NUL
      "\xE0\x80\xAF",      // an overlong '/'
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3\x28",          // a lead followed by no continuation
  };
  for (const char* text : invalid) {
    char16_t out[16] = {u'x'};
    EXPECT_EQ(widenFromSystemCodePage(text, out, 16), 0) << text;
    EXPECT_EQ(out[0], 0);
  }
}

TEST(CodePages, WideningIntoTooSmallABufferFails) {
  char16_t out[4] = {u'x'};
  EXPECT_EQ(widenFromSystemCodePage("abcd", out, 4), 0);  // needs 5 units with the terminator
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(widenFromSystemCodePage("abc", out, 4), 4);
}

}  // namespace
}  // namespace zelvik::platform
#endif
