/*
 * Reads the names of the open channels by position through the library's exports. Nothing is
 * cached, so each question, even about a single name, walks the registry anew.
 */
#include "registry.h"

#include <algorithm>

namespace zelvik_tool {

std::vector<std::string> registeredChannels(const zelvik::Exports& exports) {
  std::vector<std::string> names;
  const int32_t count = zelvik::channelCount(exports);
  for (int32_t position = 0; position < count; ++position) {
    zelvik::Result<std::string> name = zelvik::channelAt(position, exports);
    if (!name) break;  // channels were closed meanwhile
    names.push_back(std::move(*name));
  }
  return names;
}

// Compares whole names byte for byte; the answer holds for the moment of the walk.
bool isRegistered(std::string_view name, const zelvik::Exports& exports) {
  const std::vector<std::string> names = registeredChannels(exports);
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace zelvik_tool
