// Opening the channel a command works on, with the failure told in words.
#pragma once

#include <optional>
#include <string>

#include "host/loaded_library.h"
#include "inspect/channel_presence.h"

namespace zelvik_tool {

struct OpenedChannel {
  zelvik::Channel channel;
  // Who held the channel's memory before this open. When nobody did, the
  // channel was made just now, empty, and it vanishes again when the tool
  // closes it.
  Presence before;
  // What to tell a person about that: that what is stored vanishes, and
  // whether the registry kept a ghost of the channel. Empty when it was held.
  std::string unheldNote;
};

// The default size of a channel the tool creates, in MiB.
constexpr int32_t kDefaultMegabytes = 2;

// Opens `name`; on failure prints why and returns nothing.
std::optional<OpenedChannel> openChannel(const std::string& name, const LoadedLibrary& library,
                                         int32_t megabytes = kDefaultMegabytes);

// Opens `name` for a command that reads or changes pairs that some other
// process keeps: a channel that no process holds is reported as an error,
// since it would be empty and gone once the command ends.
std::optional<zelvik::Channel> openHeldChannel(const std::string& name, const LoadedLibrary& library);

}  // namespace zelvik_tool
