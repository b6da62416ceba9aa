// The pairs of a channel as the tool shows them: an aligned table for
// people, JSON Lines for scripts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "output/snapshot.h"

namespace zelvik_tool {

// POS, KEY, VALUE, AGE MS. With `marks`, a first column holds each row's
// mark ("*" for a changed value, say). With `screenColumns` (a terminal's
// width) long keys and values are cut so that the rows fit; with 0 they
// come whole.
std::string pairTable(const std::vector<PairRow>& rows, size_t screenColumns,
                      const std::vector<std::string>* marks = nullptr);

// One JSON object a line, as the README describes:
//   {"position":0,"key":"rate","value":"1,25","age_ms":120}
std::string pairJsonLines(const std::vector<PairRow>& rows);

}  // namespace zelvik_tool
