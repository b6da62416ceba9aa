/*
 * Turns the text of a whole input into key and value pairs, all or nothing. The format is settled
 * once from the first line with content, then forEachLine hands each line to jsonPair or
 * plainPair. Those describe what is wrong, and parsePairLines puts the line number in front.
 */
#include "output/pair_lines.h"

#include <algorithm>

#include "output/json_text.h"

namespace zelvik_tool {
namespace {

std::optional<Pair> jsonPair(std::string_view line, std::string& problem) {
  const std::optional<Json> object = parseJsonObject(line, problem);
  if (!object) return std::nullopt;
  std::optional<std::string> key = takeText(*object, "key", problem);
  if (!key) return std::nullopt;
  std::optional<std::string> value = takeText(*object, "value", problem);
  if (!value) return std::nullopt;
  return Pair{std::move(*key), std::move(*value)};
}

std::optional<Pair> plainPair(std::string_view line, std::string& problem) {
  // One carriage return goes, so CR LF files load cleanly; a second one would stay in the value.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    problem = "no tab between a key and a value";
    return std::nullopt;
  }
  // Only the first tab separates: "a<TAB>b<TAB>c" gives the key "a" and the value "b<TAB>c".
  return Pair{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
}

// Lines ending in '\n', the last one perhaps without it.
template <class Visit>
bool forEachLine(std::string_view input, Visit visit) {
  size_t number = 1;
  for (size_t start = 0; start < input.size(); ++number) {
    // Without a final newline find returns npos, which min turns into the input's end; `start`
    // then passes the size and the loop stops.
    const size_t end = std::min(input.find('\n', start), input.size());
    if (!visit(input.substr(start, end - start), number)) return false;
    start = end + 1;
  }
  return true;
}

bool startsAsJson(std::string_view input) {
  const size_t first = input.find_first_not_of("\r\n");
  return first != std::string_view::npos && input[first] == '{';
}

}  // namespace

std::optional<std::vector<Pair>> parsePairLines(std::string_view input, bool plain, std::string& problem) {
  const bool json = !plain && startsAsJson(input);
  std::vector<Pair> pairs;
  const bool read = forEachLine(input, [&](std::string_view line, size_t number) {
    // Skipped lines still count, so reported numbers match the file.
    if (line.empty() || line == "\r") return true;
    std::optional<Pair> pair = json ? jsonPair(line, problem) : plainPair(line, problem);
    if (pair && (pair->key.find('\0') != std::string::npos || pair->value.find('\0') != std::string::npos)) {
      problem = "a zero byte, which no channel can store";
      pair.reset();
    }
    if (!pair) {
      problem = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
    pairs.push_back(std::move(*pair));
    return true;
  });
  if (!read) return std::nullopt;
  return pairs;
}

}  // namespace zelvik_tool
