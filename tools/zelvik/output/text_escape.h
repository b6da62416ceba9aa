// Keys and values are bytes. These turn them into text that is safe to show
// on a terminal, where a control byte could move the cursor or change the
// colours and a bidirectional override could reorder what follows, and
// measure that text in the columns it takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik_tool {

// Printable UTF-8 stays as it is; a backslash becomes \\, tab, newline and
// carriage return become \t \n \r, every other byte that is a control
// character or not part of valid UTF-8 becomes \xNN, and each code point
// that disguisesText() names becomes \uXXXX (\UXXXXXXXX above U+FFFF).
std::string escapeForTerminal(std::string_view bytes);

// The number of terminal columns that escaped text takes: wide characters
// take two, combining marks none.
size_t displayWidth(std::string_view text);

// At most `width` columns of escaped text, cut before a character (never
// between a character and its combining marks), with "..." at the end when
// something was cut.
std::string fitToWidth(const std::string& text, size_t width);

// Whether the bytes are valid UTF-8 (no overlong form, no surrogate, nothing
// above U+10FFFF), which JSON can carry as they are.
bool isUtf8(std::string_view bytes);

// The bytes as lower-case hexadecimal, two digits a byte, and the way back
// (either case); nothing for an odd count or a character that is no digit.
std::string hexBytes(std::string_view bytes);
std::optional<std::string> bytesOfHex(std::string_view hex);

}  // namespace zelvik_tool
