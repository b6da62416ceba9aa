// How much of a channel its pairs take, read from its area header in place,
// the numbers that `zelvik check` reports too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik_tool {

struct Usage {
  int32_t pairs = 0;           // the header's recordCount
  uint32_t usedBytes = 0;      // 20 bytes a pair besides its key and value: usedBytes less the holes
  uint32_t freeBytes = 0;      // what is left for more pairs
  uint32_t capacityBytes = 0;  // the channel's size less its header: used and free add up to it
  uint32_t sizeBytes = 0;      // the channel's size, fixed by the process that made it
  // Whether its reads find keys through the index of its keys; false when
  // it has more pairs than its index holds, and they walk the records;
  // nothing where channels keep no index (Windows).
  std::optional<bool> indexed;
};

// Nothing, with `problem` saying why, when the memory or the data lock
// cannot be had or the records are damaged; `damaged`, when given, tells the
// last apart.
std::optional<Usage> measureUsage(std::string_view channel, std::string& problem, bool* damaged = nullptr);

}  // namespace zelvik_tool
