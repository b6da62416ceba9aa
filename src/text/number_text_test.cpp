// Stored values read as numbers.
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace zelvik {
namespace {

TEST(NumberText, IntegersReadLikeAtoiAndSaturate) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // The negative limit is one larger, so "-2147483648" fits exactly while "2147483648" is cut to
  // INT32_MAX. In "- 5" the blank after the sign ends the reading before any digit.
  const Case cases[] = {{"12abc", 12},        {"abc", 0},          {"1,5", 1},
                        {"  \t-42", -42},     {"+7", 7},           {"", 0},
                        {"- 5", 0},           {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
                        {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN}, {"0x10", 0}};
  for (const Case& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

// A counter's text: the whole of it a sign and digits, within 64 bits, on
// both sides of the 18 digits up to which no step is checked.
TEST(NumberText, ACounterIsAWhole64BitIntegerOrNothing) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // "12345678901234567x" has 18 characters, so the short path itself must reject its last one.
  // Zeros in front count as digits, so the padded 42 takes the checked path without overflowing.
  // "9223372036854775808" counts down to INT64_MIN and is refused only because it has no minus
  // sign.
  const Case cases[] = {{"0", 0},
                        {"-0", 0},
                        {"+7", 7},
                        {"007", 7},
                        {"999999999999999999", 999999999999999999},
                        {"-999999999999999999", -999999999999999999},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN},
                        {"00000000000000000000042", 42},
                        {"9223372036854775808", std::nullopt},
                        {"-9223372036854775809", std::nullopt},
                        {"99999999999999999999", std::nullopt},
                        {"", std::nullopt},
                        {"-", std::nullopt},
                        {"+", std::nullopt},
                        {"+-1", std::nullopt},
                        {" 1", std::nullopt},
                        {"1 ", std::nullopt},
                        {"1.5", std::nullopt},
                        {"1e3", std::nullopt},
                        {"0x10", std::nullopt},
                        {"12345678901234567x", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseExactInteger(c.text), c.value) << c.text;
}

TEST(NumberText, AnIntegerIsWrittenInItsShortestForm) {
  // 0 and 7 take the single-digit branch, 10 and 99 the final pair, and 100 is the smallest that
  // enters the loop: it writes "00", then 1. INT64_MIN fills all 20 characters.
  for (const int64_t value : {int64_t{0}, int64_t{7}, int64_t{-7}, int64_t{10}, int64_t{99}, int64_t{100},
                              int64_t{-100}, int64_t{1000000000000000}, INT64_MAX, INT64_MIN}) {
    // The returned view points into this array, which holds no NUL, so it must outlive the
    // comparison.
    char room[kLongestIntegerText];
    EXPECT_EQ(writeInteger(value, room), std::to_string(value));
  }
}

TEST(NumberText, DecimalsTakeACommaOrAPointAndStopAtTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent counts only with a digit after it, so "1e" and "1e+" read as 1. "1e-400" is out of
  // range with a scale of 1 - 400 = -399, which selects zero.
  const Case cases[] = {{"1,5", 1.5},     {"1.5", 1.5},       {"3,5,7", 3.5},     {"abc", 0.0},
                        {" -2.25e2x", -225.0}, {"1e", 1.0},   {"1e+", 1.0},       {".5", 0.5},
                        {"5.", 5.0},      {",", 0.0},         {"-", 0.0},         {"12abc", 12.0},
                        {"1e-400", 0.0},  {"0.000e999", 0.0}, {"\n+4E1", 40.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parseDecimal(c.text), c.value) << c.text;
  // Here the scale is 1 + 400 = 401, above zero, which selects infinity.
  EXPECT_TRUE(std::isinf(parseDecimal("1e400")));
  EXPECT_TRUE(std::isinf(parseDecimal("-inf")));
  // A NaN equals nothing, itself included, so the table's comparison could not check it.
  EXPECT_TRUE(std::isnan(parseDecimal("nan")));
}

TEST(NumberText, TheHostsLocaleDoesNotChangeTheReading) {
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "fr_FR.UTF-8"};
  const char* set = nullptr;
  // setlocale returns null and changes nothing for a name the machine lacks; the names differ
  // between platforms.
  for (const char* name : locales)
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  EXPECT_DOUBLE_EQ(parseDecimal("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(parseDecimal("1,5"), 1.5);
  // The locale belongs to the whole process, so it would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace zelvik
