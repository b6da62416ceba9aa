/*
 * An atomic exchange lets one caller through even when threads race, and that caller builds the
 * whole line in a stack buffer before writing it.
 */
#include "frame/posix/user_notice.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zelvik::platform::posix {

void tellUserOnce(const char* format, ...) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  constexpr const char* kPrefix = "zelvik: ";
  char line[1024];
  const size_t prefix = std::strlen(kPrefix);
  std::memcpy(line, kPrefix, prefix);
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  // A text too long for the line is cut, and still ends it.
  const size_t end = std::min(prefix + static_cast<size_t>(length), sizeof line - 2);
  // For a text of 2000 bytes `end` is 1022, where vsnprintf put its terminating null, so the
  // newline replaces that null.
  line[end] = '\n';
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, end + 1);
}

}  // namespace zelvik::platform::posix
