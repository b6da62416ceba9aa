#include "util/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvik {
namespace {

struct CrcCase {
  std::string bytes;
  uint32_t crc;
};

// Check values of the standard, and bytes of 0x80 and above, which must
// index the table as unsigned values whatever the signedness of char.
const CrcCase kCrcCases[] = {
    {"", 0x00000000u},
    {"123456789", 0xCBF43926u},
    {"a", 0xE8B7BE43u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    {"\x80", 0x3FBA6CADu},
    {"\xFF\xFE\x80\x7F", 0xBB2273D1u},
    {"\xE9", 0x0BD4B551u},
};

TEST(Crc32, MatchesTheStandardCheckValues) {
  for (const auto& c : kCrcCases) EXPECT_EQ(crc32(c.bytes), c.crc) << "bytes: " << c.bytes;
}

TEST(Crc32, CoversEveryByteValue) {
  std::string everyByte;
  for (int value = 1; value < 256; ++value) everyByte.push_back(static_cast<char>(value));
  EXPECT_EQ(crc32(everyByte), 0xD0161F87u);
}

TEST(Crc32, StopsAtTheGivenLength) {
  const std::string bytes = "123456789tail";
  EXPECT_EQ(crc32(std::string_view(bytes).substr(0, 9)), 0xCBF43926u);
}

}  // namespace
}  // namespace zelvik
