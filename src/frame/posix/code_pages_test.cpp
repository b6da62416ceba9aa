// The code-page conversions of the POSIX side, where ANSI text is UTF-8:
// exact both ways for valid text; UTF-16 without a counterpart is refused,
// bytes that are no UTF-8 are widened with U+FFFD in their place.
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

// One U+FFFD for each longest start of a sequence that could have been
// valid, and the byte that showed it wrong read again: what a reader
// through a W export gets of a value that some program stored as bytes
// that are no UTF-8.
TEST(CodePages, WideningReplacesBytesThatAreNoUtf8) {
  struct Case {
    const char* bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},                                  // never a UTF-8 byte
      {"a\x80", u"a\uFFFD"},                                // a continuation without a lead
      {"\x80\x80", u"\uFFFD\uFFFD"},                        // each stray continuation on its own
      {"\xC3", u"\uFFFD"},                                  // cut by the terminator
      {"\xE2\x82", u"\uFFFD"},                              // cut by the terminator after two bytes: one
      {"\xF0\x9F\x98", u"\uFFFD"},                          // three bytes of four: one
      {"\xC0\x80", u"\uFFFD\uFFFD"},                        // an overlong NUL: C0 never leads
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},              // an overlong '/': 80 cannot follow E0
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xC3\x28", u"\uFFFD("},                             // a lead followed by no continuation
      {"\xE2\x82z\xC3\xA9", u"\uFFFDz\u00E9"},              // valid text on either side stays
      {"\xF5\xF8\xFE", u"\uFFFD\uFFFD\uFFFD"},              // leads of no sequence
  };
  for (const Case& c : cases) {
    char16_t out[16] = {u'x'};
    EXPECT_EQ(widenFromSystemCodePage(c.bytes, out, 16), static_cast<int>(c.text.size() + 1)) << c.bytes;
    EXPECT_EQ(std::u16string(out), c.text) << c.bytes;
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
