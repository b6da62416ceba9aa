/*
 * Compares md5Hex with known digests as text. Most tests go through a helper that supplies the
 * buffer and returns a string; the last calls md5Hex directly to look past the terminator. The
 * inputs cover the empty message, both padding sizes and a long run of blocks.
 */
#include "util/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zelvik {
namespace {

// The array starts uninitialized, and the string is built up to the NUL that md5Hex writes.
std::string hexOf(std::string_view bytes) {
  char out[kMd5HexBytes];
  md5Hex(bytes, out);
  return out;
}

struct DigestCase {
  std::string bytes;
  const char* digest;
};

TEST(Md5, MatchesTheRfc1321Suite) {
  const DigestCase suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : suite) EXPECT_EQ(hexOf(c.bytes), c.digest) << "text: \"" << c.bytes << '"';
}

// The lengths around a block where the padding takes one block or spills
// into a second: 55 bytes leave just room for the marker and the length, 56
// do not.
TEST(Md5, PadsCorrectlyAroundBlockBoundaries) {
  // 119 and 120 are 64 + 55 and 64 + 56, the same boundary after a whole block. 64 and 128 leave
  // no rest, so their last block is padding alone.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"},  {56, "3B0C8AC703F828B04C6C197006D17218"},
      {57, "652B906D60AF96844EBD21B674F35E93"},  {63, "B06521F39153D618550606BE297466D5"},
      {64, "014842D480B571495A4A0363793F7367"},  {65, "C743A45E0D2E6A95CB859ADAE0248435"},
      {119, "8A7BD0732ED6A28CE75F6DABC90E1613"}, {120, "5F61C0CCAD4CAC44C75FF505E1F1E537"},
      {128, "E510683B3F5FFE4093D021808BC6FF70"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Md5, HashesAMillionBytes) {
  // 1000000 is 15625 * 64, so the blocks come out even here too.
  EXPECT_EQ(hexOf(std::string(1000000, 'a')), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(Md5, TakesHighBytesAsUnsigned) {
  // Where char is signed these bytes are negative, and sign extension would spoil the other bytes
  // of their word.
  EXPECT_EQ(hexOf("\x80"), "8D39DD7EEF115EA6975446EF4082951F");
  EXPECT_EQ(hexOf("\xE9"), "3406877694691DDD1DFB0ACA54681407");
}

TEST(Md5, WritesExactly32DigitsAndANul) {
  // The extra byte keeps its '#' only if nothing is written past the terminator.
  char out[kMd5HexBytes + 1];
  std::memset(out, '#', sizeof out);
  md5Hex("abc", out);
  EXPECT_EQ(out[kMd5HexBytes - 1], '\0');
  EXPECT_EQ(out[kMd5HexBytes], '#');
  EXPECT_EQ(std::strlen(out), 32u);
}

}  // namespace
}  // namespace zelvik
