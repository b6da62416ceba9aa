// Bytes that come in whole: a value from standard input or a file for
// `set`, the pairs for `load`. Read in binary, so that Windows turns no
// CR LF into LF and stops at no Ctrl-Z.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zelvik_tool {

// Every byte of the file at `path`, or of standard input when `path` is
// "-", up to `limit` bytes. Nothing, with `problem` saying why in words,
// when it cannot be read or holds more.
std::optional<std::string> readWholeInput(const std::string& path, size_t limit, std::string& problem);

// How a problem names the input: "standard input", or the file's path.
std::string inputName(const std::string& path);

}  // namespace zelvik_tool
