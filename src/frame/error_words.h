// The shaping that both sides of the seam give the system's words for an
// error, so that the words read the same after a colon in a sentence
// whichever system wrote them.
#pragma once

#include <cstring>

namespace zelvik::platform {

// Trims blanks, line ends and a closing full stop off the end of `text`, and
// makes its first letter small when only the sentence made it a capital:
// "Permission denied" and "Access is denied.\r\n" become "permission denied"
// and "access is denied", while "I/O error" keeps its capital.
inline void fitAfterColon(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && std::strchr(" \t\r\n.", text[length - 1]) != nullptr) text[--length] = '\0';
  const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (length >= 2 && isUpper(text[0]) && isLower(text[1])) text[0] = static_cast<char>(text[0] - 'A' + 'a');
}

}  // namespace zelvik::platform
