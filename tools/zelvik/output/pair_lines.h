// The pairs that `zelvik load` reads: the JSON Lines that `zelvik dump
// --json` writes, or lines of a key, a tab and a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik_tool {

struct Pair {
  std::string key;
  std::string value;
};

// Every pair of `input`, in order. It is JSON Lines when its first line
// that is not empty starts with '{' and `plain` is false, else key<TAB>value
// lines, whose value is the rest of the line less a carriage return at its
// end. Empty lines are skipped. Nothing, with `problem` naming the first
// line that will not do, when any line is bad or a key or value holds a zero
// byte, which no channel can store.
std::optional<std::vector<Pair>> parsePairLines(std::string_view input, bool plain, std::string& problem);

}  // namespace zelvik_tool
