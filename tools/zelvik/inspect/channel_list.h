// Which channels there are, each looked at once: the registered ones and,
// where the system lists them, every one in memory, with its state (held,
// ghost, unregistered) and its room. `zelvik channels` prints this list and
// `zelvik serve` answers with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/channel_presence.h"
#include "inspect/channel_usage.h"
#include "output/json_text.h"
#include "zelvik.hpp"

namespace zelvik_tool {

struct ChannelRow {
  std::string name;
  const char* state;  // "held", "ghost", "unregistered", "damaged"
  Presence presence;
  std::optional<Usage> usage;  // of a held channel whose memory could be read
};

struct ChannelList {
  std::vector<ChannelRow> rows;
  bool fromMemory = false;  // every held channel, not only the registered ones
  bool complete = true;     // false when some channel could not be looked at
};

// The registered channels and, where the system lists them, the channels
// in memory, each looked at once. Memory that nobody holds and nobody
// registered is left out: its holders died, and the next open replaces it.
// What could not be looked at is told on standard error and clears
// `complete`. The failure of registeredChannels when the registry cannot be
// read: without it no channel's state can be told. Without `measured` no
// row has its usage, and no channel's data lock is waited for.
zelvik::Result<ChannelList> listChannels(const zelvik::Exports& exports, bool measured = true);

// One row with the fields of `zelvik channels --json`.
Json channelJson(const ChannelRow& row);

}  // namespace zelvik_tool
