// Reading a whole channel through the exports, as any host can: its pairs
// by position, with their ages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvik.hpp"

namespace zelvik_tool {

struct PairRow {
  int32_t position = 0;
  std::string key;
  std::string value;
  uint32_t ageMs = 0;  // since the pair was last stored
};

// Every pair in position order. Other processes may change the channel
// while it is read: a pair deleted half-way is left out, a value is the one
// stored when its row was read. Fails only when the library does.
zelvik::Result<std::vector<PairRow>> readPairs(zelvik::Channel& channel);

}  // namespace zelvik_tool
