// The number parsers of cacheGetIntA and cacheGetDoubleA over arbitrary
// text, against the C runtime's strtoll and strtod in the C locale (the
// commas turned into points first, as the decimal parser reads them).
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/number_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void integerAgrees(const std::string& text) {
  const long long expected = std::strtoll(text.c_str(), nullptr, 10);
  const long long saturated = expected > INT32_MAX ? INT32_MAX : expected < INT32_MIN ? INT32_MIN : expected;
  require(zelvik::parseInteger(text) == saturated);
}

void decimalAgrees(const std::string& text) {
  std::string pointed = text;
  for (char& c : pointed) c = c == ',' ? '.' : c;
  char* end = nullptr;
  const double expected = std::strtod(pointed.c_str(), &end);
  // The runtime also reads hexadecimal numbers, which values never hold.
  const std::string read(pointed.c_str(), static_cast<size_t>(end - pointed.c_str()));
  if (read.find_first_of("xX") != std::string::npos) return;
  const double got = zelvik::parseDecimal(text);
  if (std::isnan(expected)) return require(std::isnan(got));
  // Below the smallest normal double the runtime gives the nearest
  // subnormal where the parser gives 0.
  if (expected != 0 && std::fabs(expected) < DBL_MIN) return require(got == 0 || got == expected);
  require(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stored text ends at its first zero byte, as every stored value does.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  integerAgrees(text);
  decimalAgrees(text);
  return 0;
}
