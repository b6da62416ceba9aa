#include "text/widen_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "frame/intervention_testing.h"

namespace zelvik {
namespace {

struct FreeBlock {
  void operator()(char16_t* block) const { std::free(block); }
};
using WideBlock = std::unique_ptr<char16_t, FreeBlock>;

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
    const WideBlock wide(widenText(c.ansi.c_str()));
    ASSERT_NE(wide, nullptr) << c.ansi;
    EXPECT_EQ(std::u16string(wide.get()), c.wide) << c.ansi;
  }
}

TEST(WidenText, NoBlockGivesNull) {
  intervention::allocateCopy = [](size_t) -> void* { return nullptr; };
  char16_t* wide = widenText("value");
  intervention::allocateCopy = nullptr;
  EXPECT_EQ(wide, nullptr);
}

#ifndef _WIN32
// Bytes that are no UTF-8 widen with U+FFFD in their place, never to null
// (which a W export would report as out of memory).
TEST(WidenText, BytesThatAreNoUtf8WidenWithReplacements) {
  const WideBlock wide(widenText("a\xFF" "b\xE2\x82"));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), u"a\uFFFDb\uFFFD");
}
#endif

}  // namespace
}  // namespace zelvik
