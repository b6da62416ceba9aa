// Keys and values are bytes. These turn them into text that is safe to show:
// on a terminal, where a control byte could move the cursor or change the
// colours, and in JSON, which must be valid whatever the bytes are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvik_tool {

// Printable UTF-8 stays as it is; a backslash becomes \\, tab, newline and
// carriage return become \t \n \r, and every other byte that is a control
// character or not part of valid UTF-8 becomes \xNN.
std::string escapeForTerminal(std::string_view bytes);

// The number of terminal columns that escaped text takes: one per code point.
size_t displayWidth(std::string_view text);

// At most `width` columns of escaped text, cut at a code point, with "..."
// at the end when something was cut.
std::string fitToWidth(const std::string& text, size_t width);

// A quoted JSON string of pure ASCII: valid UTF-8 is written with \u
// escapes, and each byte that is not part of valid UTF-8 becomes U+FFFD.
struct JsonText {
  std::string quoted;
  bool lossless = true;  // false when some byte was replaced by U+FFFD
};
JsonText jsonString(std::string_view bytes);

// The bytes as lower-case hexadecimal, two digits a byte.
std::string hexBytes(std::string_view bytes);

}  // namespace zelvik_tool
