/*
 * Reads the registry's names through the exports, first the count and then position by position,
 * and answers from that list whether one name is registered.
 */
#include "inspect/registered_channels.h"

#include <algorithm>

namespace zelvik_tool {

zelvik::Result<std::vector<std::string>> registeredChannels(const zelvik::Exports& exports) {
  using Names = zelvik::Result<std::vector<std::string>>;
  // A count of 0 comes from an empty registry and from none at all; the
  // process's last error, cleared first, tells them apart.
  exports.cacheError(nullptr);
  const int32_t count = zelvik::channelCount(exports);
  // Checked before any name is read, since a later call could replace the error that belongs to
  // the count.
  if (const zelvik::Status counted = zelvik::Status::fromRaw(exports.cacheError(nullptr)); !counted)
    return Names::failure(counted);
  std::vector<std::string> names;
  // The count may be out of date by now: if it was 3 and one channel has closed, position 2 is not
  // found and the names read so far are returned as a success.
  for (int32_t position = 0; position < count; ++position) {
    zelvik::Result<std::string> name = zelvik::channelAt(position, exports);
    if (name.status == zelvik::Code::notFound) break;  // channels were closed meanwhile
    if (!name) return Names::failure(name.status);
    names.push_back(std::move(*name));
  }
  return {std::move(names), zelvik::Code::ok};
}

// Each call reads the whole registry anew.
bool isRegistered(std::string_view name, const zelvik::Exports& exports) {
  const zelvik::Result<std::vector<std::string>> names = registeredChannels(exports);
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

std::string registryFailure(const std::string& libraryPath, zelvik::Status status) {
  const std::string why = status == zelvik::Code::systemError ? "the system refused its shared memory or its lock"
                                                              : status.message();
  return "cannot read the registry of channels of " + libraryPath + ": " + why;
}

}  // namespace zelvik_tool
