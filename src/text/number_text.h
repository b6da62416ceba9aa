// Reading a stored value as a number, the way the C runtime's atoi and atof
// read text, but with fixed rules whatever locale the host process has set:
// leading white space, an optional sign, then as much of a number as the text
// holds; whatever follows is ignored, and text with no number reads as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvik {

// Decimal digits; a value beyond the int32 range saturates at its limits.
int32_t parseInteger(std::string_view text);

// Digits with an optional fraction and exponent. A comma counts as the decimal
// point, so "1,5" reads as 1.5 and "3,5,7" as 3.5. Also "inf", "infinity" and
// "nan", as the C runtime accepts them. Out of range: infinity or zero.
// The number's text is rewritten into a copy for the parser, which throws
// std::bad_alloc when the heap cannot hold it.
double parseDecimal(std::string_view text);

// The whole text as a signed 64-bit decimal integer, for an increment: an
// optional sign and at least one digit, nothing before, between or after
// them (no blank, no point, no exponent, no 0x). Nothing for any other text,
// and for digits past the 64-bit range.
std::optional<int64_t> parseExactInteger(std::string_view text);

// Room for the decimal text of any 64-bit integer: "-9223372036854775808".
constexpr size_t kLongestIntegerText = 20;

// The shortest decimal text of `value` (a minus sign and digits, no leading
// zero), written at the end of `room`, which it points into.
std::string_view writeInteger(int64_t value, char (&room)[kLongestIntegerText]);

}  // namespace zelvik
