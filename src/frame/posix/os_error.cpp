// The words for an errno value, from strerror_r.
#include <string.h>

#include <cstdio>

#include "frame/error_words.h"
#include "frame/platform.h"

namespace zelvik::platform {
namespace {

// strerror_r comes in two forms, and the C library decides which one this
// file gets: the XSI one fills the buffer and returns 0, the GNU one returns
// the text, which may be a constant of its own rather than the buffer.
[[maybe_unused]] const char* wordsFrom(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* wordsFrom(const char* result, const char*) { return result; }

}  // namespace

OsErrorText describeOsError(OsError error) {
  OsErrorText words = {};
  char buffer[sizeof words.text] = {};
  const char* text = wordsFrom(strerror_r(static_cast<int>(error), buffer, sizeof buffer), buffer);
  if (text != nullptr && text[0] != '\0') {
    std::snprintf(words.text, sizeof words.text, "%s", text);
  } else {
    std::snprintf(words.text, sizeof words.text, "error %u", static_cast<unsigned>(error));
  }
  fitAfterColon(words.text);
  return words;
}

}  // namespace zelvik::platform
