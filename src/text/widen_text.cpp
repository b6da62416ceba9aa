#include "text/widen_text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/intervention.h"

namespace zelvik {

char16_t* widenText(const char* text) {
  const size_t length = std::strlen(text);
  if (length >= INT_MAX) return nullptr;
  // Every ANSI byte makes at most one UTF-16 unit, so length + 1 units always
  // hold the whole text and its terminator.
  const int units = static_cast<int>(length) + 1;
  auto* wide = static_cast<char16_t*>(allocateCopy(sizeof(char16_t) * static_cast<size_t>(units)));
  if (wide == nullptr) return nullptr;
  if (platform::widenFromSystemCodePage(text, wide, units) == 0) {
    std::free(wide);
    return nullptr;
  }
  return wide;
}

}  // namespace zelvik
