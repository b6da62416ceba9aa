// Every pair of a channel read from its memory under one take of its data
// lock: what `zelvik serve` samples at each interval. Reading through the
// exports costs a search per pair (get and its age by key), which for
// 10,000 pairs is 50 million record visits a sample; one walk in place is
// 10,000, and the writers wait for the lock once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/channel_bytes.h"
#include "output/snapshot.h"

namespace zelvik_tool {

// The pairs in position order, as far as the records are whole (a damaged
// channel yields those before the damage); nothing when the wait for the
// data lock failed.
std::optional<std::vector<PairRow>> readPairsInPlace(ChannelBytes& bytes);

}  // namespace zelvik_tool
