// JSON in and out, through nlohmann-json. Keys, values and channel names
// are bytes, which JSON strings carry only when they are UTF-8; for the
// others the tool keeps one reversible form of its own, a second field with
// the exact bytes in hexadecimal:
//   {"key":"k\ufffd","key_hex":"6bff"}
// The string then shows U+FFFD for each byte that is not UTF-8, for people;
// the _hex field is what counts, and what `zelvik load` reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvik_tool {

// An object keeps its fields in the order they were put.
using Json = nlohmann::ordered_json;

// Puts the bytes under `name`, with `name`_hex beside them when they are not
// UTF-8.
void putText(Json& object, const std::string& name, std::string_view bytes);

// The bytes that putText put under `name`: those of `name`_hex when it is
// there, else those of the string. Nothing, with `problem` saying why, when
// the field is missing or not what putText writes.
std::optional<std::string> takeText(const Json& object, const std::string& name, std::string& problem);

// The object as one line of JSON Lines: pure ASCII (whatever is not, as
// \u escapes), and a newline.
std::string jsonLine(const Json& object);

// The object on one line of text, or nothing with `problem` saying why, in
// words that are safe to show on a terminal.
std::optional<Json> parseJsonObject(std::string_view line, std::string& problem);

}  // namespace zelvik_tool
