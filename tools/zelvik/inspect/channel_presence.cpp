/*
 * Asks the platform layer about the shared memory behind channels and turns the answers into plain
 * values: the state and holders of one, the names of those listed, and a line of process ids for a
 * person.
 */
#include "inspect/channel_presence.h"

#include <algorithm>

#include "channels/object_names.h"
#include "frame/platform.h"
#include "inspect/wait_limit.h"

namespace zelvik_tool {

namespace platform = zelvik::platform;

Presence inspectChannel(std::string_view name) {
  Presence presence;
  platform::OsError error = 0;
  // The lambda bounds the watched step: it ends as soon as the inspection returns.
  const platform::MappingInspection found = [&] {
    const WatchedStep step;  // the look waits for the memory's creation lock
    return platform::inspectMapping(zelvik::mappingName(name).text, &error);
  }();
  if (found.state == platform::MappingState::unknown) {
    presence.problem = platform::describeOsError(error).text;
    return presence;
  }
  presence.held = found.state == platform::MappingState::held;
  presence.holdersKnown = presence.held && found.holdersKnown;
  if (presence.holdersKnown) {
    presence.holderCount = found.holderCount;
    presence.holders.assign(found.holders,
                            found.holders + std::min(found.holderCount, platform::MappingInspection::kListedHolders));
  }
  return presence;
}

std::optional<std::vector<std::string>> channelsInMemory() {
  std::vector<std::string> names;
  const bool listed = platform::listMappings(
      [](const char* mapping, void* context) {
        // Mappings that yield no channel name are passed over.
        if (const auto channel = zelvik::channelOfMapping(mapping))
          static_cast<std::vector<std::string>*>(context)->emplace_back(*channel);
      },
      &names);
  // Having no list differs from an empty one: listChannels sets `fromMemory` only when a list came
  // back.
  if (!listed) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::string holderList(const Presence& presence) {
  std::string text;
  for (const uint32_t holder : presence.holders) text += (text.empty() ? "" : ", ") + std::to_string(holder);
  // The count may exceed the ids kept: 18 holders with 16 ids listed end in "and 2 more".
  if (presence.holderCount > presence.holders.size())
    text += " and " + std::to_string(presence.holderCount - presence.holders.size()) + " more";
  return text;
}

}  // namespace zelvik_tool
