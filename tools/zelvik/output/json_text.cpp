/*
 * Carries arbitrary bytes through JSON and back. putText and takeText are a pair: one writes the
 * hexadecimal field that the other prefers. jsonLine and parseJsonObject do the same for whole
 * lines, and nlohmann's parse exceptions end here as words in `problem`.
 */
#include "output/json_text.h"

#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

std::string hexName(const std::string& name) { return name + "_hex"; }

// nlohmann's message without its tag, "[json.exception.parse_error.101]",
// nor the "line 1" of a text that is one line; escaped, since it quotes
// the input it read last.
std::string parseProblem(const nlohmann::json::exception& error) {
  std::string text = error.what();
  if (const size_t tagEnd = text.find("] "); text.rfind("[json.exception.", 0) == 0 && tagEnd != std::string::npos)
    text.erase(0, tagEnd + 2);
  constexpr std::string_view kFirstLine = "parse error at line 1, ";
  if (text.rfind(kFirstLine, 0) == 0) text.erase(0, kFirstLine.size());
  return escapeForTerminal(text);
}

}  // namespace

void putText(Json& object, const std::string& name, std::string_view bytes) {
  object[name] = std::string(bytes);  // bytes that are not UTF-8 become U+FFFD in jsonLine
  if (!isUtf8(bytes)) object[hexName(name)] = hexBytes(bytes);
}

std::optional<std::string> takeText(const Json& object, const std::string& name, std::string& problem) {
  // A malformed hexadecimal field is an error, with no fallback to the string, whose U+FFFD marks
  // have already lost the original bytes.
  if (const auto hex = object.find(hexName(name)); hex != object.end()) {
    std::optional<std::string> bytes = hex->is_string() ? bytesOfHex(hex->get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) problem = "\"" + hexName(name) + "\" is not a string of hexadecimal digit pairs";
    return bytes;
  }
  const auto text = object.find(name);
  if (text == object.end() || !text->is_string()) {
    problem = "no string \"" + name + "\"";
    return std::nullopt;
  }
  return text->get<std::string>();
}

std::string jsonLine(const Json& object) {
  // The replace handler matters: by default dump throws on a string that is not UTF-8, and putText
  // stores such strings.
  return object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<Json> parseJsonObject(std::string_view line, std::string& problem) {
  try {
    Json object = Json::parse(line);
    if (object.is_object()) return object;
    problem = "not a JSON object";
  } catch (const nlohmann::json::exception& error) {
    problem = parseProblem(error);
  }
  return std::nullopt;
}

}  // namespace zelvik_tool
