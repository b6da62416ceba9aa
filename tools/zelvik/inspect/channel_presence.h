// Whether a channel lives, decided from its shared memory as the system
// sees it, never from a registry: a registry counts the handles that
// processes opened, and a process that ended without closing leaves its
// count behind (a ghost); another copy of the library file keeps a registry
// of its own. The memory is one for all of them, and it is gone with its
// last holder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik_tool {

struct Presence {
  bool held = false;          // some process holds the channel's memory open
  bool holdersKnown = false;  // whether `holders` lists them (Linux)
  uint32_t holderCount = 0;
  std::vector<uint32_t> holders;  // process ids, ascending; at most the first 16
  std::string problem;            // why the system would not say; empty when it did
};

Presence inspectChannel(std::string_view name);

// The channels of this user that have shared memory, by name and in byte
// order, from the system's list of it (Linux), whichever library file
// opened them; nothing where the system keeps no such list (Windows). Memory
// whose holders all died is among them until an open replaces it: ask
// inspectChannel whether each is held.
std::optional<std::vector<std::string>> channelsInMemory();

// "4242, 4243": the holders for a person.
std::string holderList(const Presence& presence);

}  // namespace zelvik_tool
