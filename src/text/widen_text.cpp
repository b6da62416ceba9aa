/*
 * Passes text to the platform's code page conversion, with the output size as an int.
 */
#include "text/widen_text.h"

#include <climits>

#include "frame/platform.h"

namespace zelvik {

bool widenTextInto(const char* text, size_t length, char16_t* out) {
  // Keeps length + 1, the terminator included, within an int.
  if (length >= INT_MAX) return false;
  const int units = static_cast<int>(widenedUnits(length));
  return platform::widenFromSystemCodePage(text, out, units) != 0;
}

}  // namespace zelvik
