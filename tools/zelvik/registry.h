// The registry of open channels of the library file the tool loaded, read
// through its exports as any host reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelvik.hpp"

namespace zelvik_tool {

// The names it lists, in position order.
std::vector<std::string> registeredChannels(const zelvik::Exports& exports);

bool isRegistered(std::string_view name, const zelvik::Exports& exports);

}  // namespace zelvik_tool
