// Reading a whole channel through the exports, as any host can: pairs by
// position, with their ages, and the bytes they take.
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

// What the channel's pairs take of its memory: the 8-byte header, and per
// pair a 20-byte record header with the key and value bytes. The capacity
// beside it is not visible to a host.
struct Usage {
  int32_t pairs = 0;
  uint64_t usedBytes = 0;
};
zelvik::Result<Usage> measure(zelvik::Channel& channel);

}  // namespace zelvik_tool
