// The pairs of a channel as the tool shows them: an aligned table for
// people, JSON Lines for scripts.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace zelvik_tool {

// POS, KEY, VALUE, AGE MS. With `marks`, a first column holds each row's
// mark ("*" for a changed value, say). Long values are cut for the screen.
std::string pairTable(const std::vector<PairRow>& rows, const std::vector<std::string>* marks = nullptr);

// One JSON object a line:
//   {"position":0,"key":"rate","value":"1,25","age_ms":120}
// Keys and values that are not valid UTF-8 come with "key_hex" or
// "value_hex", the exact bytes, beside a text in which U+FFFD stands for
// each byte that could not be read.
std::string pairJsonLines(const std::vector<PairRow>& rows);

}  // namespace zelvik_tool
