// The registry of open channels of the library file the tool loaded, read
// through its exports as any host reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelvik.hpp"

namespace zelvik_tool {

// The names it lists, in position order; the failure (code -7) when this
// process has no registry: its shared memory or its lock could not be had.
zelvik::Result<std::vector<std::string>> registeredChannels(const zelvik::Exports& exports);

// False too when the registry cannot be read.
bool isRegistered(std::string_view name, const zelvik::Exports& exports);

// "cannot read the registry of PATH: the system refused its shared memory
// or its lock", for the failure of registeredChannels.
std::string registryFailure(const std::string& libraryPath, zelvik::Status status);

}  // namespace zelvik_tool
