#include "text/widen_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace zelvik {
namespace {

// The copy of `ansi` in a buffer of exactly the units it may need, so that
// the sanitizer build sees any write past them.
std::optional<std::u16string> widened(const std::string& ansi) {
  std::u16string buffer(widenedUnits(ansi.size()), u'#');
  if (!widenTextInto(ansi.c_str(), ansi.size(), buffer.data())) return std::nullopt;
  return std::u16string(buffer.c_str());
}

#ifdef _WIN32
const std::string kAnsiEAcute = "\xE9";
#else
const std::string kAnsiEAcute = "\xC3\xA9";
#endif

TEST(WidenText, ConvertsFromTheSystemCodePage) {
  const struct {
    std::string ansi;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"value", u"value"},
      {"caf" + kAnsiEAcute, u"caf\u00E9"},
      {std::string(5000, 'v'), std::u16string(5000, u'v')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widened(c.ansi), c.wide) << c.ansi;
  }
}

#ifndef _WIN32
// Bytes that are no UTF-8 widen with U+FFFD in their place, never fail
// (which a W export would report as out of memory).
TEST(WidenText, BytesThatAreNoUtf8WidenWithReplacements) {
  EXPECT_EQ(widened("a\xFF" "b\xE2\x82"), u"a\uFFFDb\uFFFD");
}
#endif

}  // namespace
}  // namespace zelvik
