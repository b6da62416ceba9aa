#include "text/number_text.h"

#include <charconv>
#include <limits>
#include <string>

namespace zelvik {
namespace {

// "00" to "99", for writing two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading white space and an optional sign; returns whether the sign
// was a minus.
bool skipSpaceAndSign(std::string_view& text) {
  size_t at = 0;
  while (at < text.size() && isSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  text.remove_prefix(at);
  return negative;
}

// The longest prefix of `text` that reads as a decimal number (digits, a
// fraction after a point or comma, an exponent), rewritten with a full stop
// for std::from_chars, which knows no locale. `scale` receives the power of
// ten of the leading significant digit, which tells an overflow from an
// underflow when the number is out of range.
std::string decimalPrefix(std::string_view text, long& scale) {
  std::string number;
  size_t at = 0;
  long integerDigits = 0;   // significant digits before the point
  long zerosAfterPoint = 0;  // zeros between the point and the first significant digit
  bool significant = false;
  bool anyDigit = false;
  auto takeDigits = [&](bool fraction) {
    for (; at < text.size() && isDigit(text[at]); ++at) {
      significant = significant || text[at] != '0';
      if (!fraction) integerDigits += significant;
      else if (!significant) ++zerosAfterPoint;
      number += text[at];
      anyDigit = true;
    }
  };
  takeDigits(false);
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    const bool digitFollows = at + 1 < text.size() && isDigit(text[at + 1]);
    if (anyDigit || digitFollows) {
      number += '.';
      ++at;
      takeDigits(true);
    }
  }
  if (!anyDigit) return {};
  long exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t digits = at + 1;
    const bool negative = digits < text.size() && text[digits] == '-';
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits < text.size() && isDigit(text[digits])) {
      number += negative ? "e-" : "e";
      for (at = digits; at < text.size() && isDigit(text[at]); ++at) {
        number += text[at];
        if (exponent < 1000000) exponent = exponent * 10 + (text[at] - '0');
      }
      if (negative) exponent = -exponent;
    }
  }
  scale = (integerDigits > 0 ? integerDigits : -zerosAfterPoint) + exponent;
  return number;
}

bool startsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if ((text[i] | 0x20) != word[i]) return false;
  return true;
}

}  // namespace

int32_t parseInteger(std::string_view text) {
  const bool negative = skipSpaceAndSign(text);
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

double parseDecimal(std::string_view text) {
  const bool negative = skipSpaceAndSign(text);
  const double sign = negative ? -1.0 : 1.0;
  if (startsWithWord(text, "inf")) return sign * std::numeric_limits<double>::infinity();
  if (startsWithWord(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  long scale = 0;
  const std::string number = decimalPrefix(text, scale);
  if (number.empty()) return 0.0;
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range)
    value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return sign * value;
}

std::optional<int64_t> parseExactInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const size_t first = !text.empty() && (negative || text.front() == '+') ? 1 : 0;
  if (first == text.size()) return std::nullopt;
  // Up to 18 digits cannot leave the range, and a counter's text is that
  // short: those are added up without a check at each step. Longer ones
  // are counted downwards with the checks, since the negative side of the
  // range reaches one further than the positive one.
  if (text.size() - first <= 18) {
    int64_t value = 0;
    for (size_t at = first; at < text.size(); ++at) {
      if (!isDigit(text[at])) return std::nullopt;
      value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
  }
  int64_t value = 0;
  for (size_t at = first; at < text.size(); ++at) {
    if (!isDigit(text[at])) return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, text[at] - '0', &value))
      return std::nullopt;
  }
  if (negative) return value;
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

std::string_view writeInteger(int64_t value, char (&room)[kLongestIntegerText]) {
  // The magnitude as unsigned, which holds that of the smallest value too,
  // written two digits at a time: half the dependent divisions.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* const end = room + kLongestIntegerText;
  char* first = end;
  while (magnitude >= 100) {
    const auto pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    *--first = kDigitPairs[pair + 1];
    *--first = kDigitPairs[pair];
  }
  if (magnitude >= 10) {
    *--first = kDigitPairs[magnitude * 2 + 1];
    *--first = kDigitPairs[magnitude * 2];
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--first = '-';
  return {first, static_cast<size_t>(end - first)};
}

}  // namespace zelvik
