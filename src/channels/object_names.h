// The names of a channel's kernel objects, shared by name with every
// process: its shared memory "zelvik_%s_assoc", its data lock
// "zelvik_%s_mutex_assoc", its read lock "zelvik_%s_mutex_read" (Windows),
// the journal of its changes "zelvik_%s_journal" and the index of its keys
// "zelvik_%s_index" (POSIX).
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace zelvik {

// Each object name is the channel name inside a fixed pattern; 128 bytes hold
// every pattern around a 63-byte name.
struct ObjectName {
  char text[128];
  ObjectName(const char* pattern, std::string_view channel) {
    std::snprintf(text, sizeof text, pattern, static_cast<int>(channel.size()), channel.data());
  }
};

inline ObjectName mappingName(std::string_view channel) { return {"zelvik_%.*s_assoc", channel}; }
inline ObjectName dataLockName(std::string_view channel) { return {"zelvik_%.*s_mutex_assoc", channel}; }
inline ObjectName readLockName(std::string_view channel) { return {"zelvik_%.*s_mutex_read", channel}; }
inline ObjectName journalName(std::string_view channel) { return {"zelvik_%.*s_journal", channel}; }
// Where the channel's objects are our own: the index of its keys.
inline ObjectName indexName(std::string_view channel) { return {"zelvik_%.*s_index", channel}; }

// The channel whose shared memory has the name `mapping`, when it is one of
// the names mappingName gives, as a view into `mapping`. Mutexes live apart,
// so every mapping of the pattern is a channel's.
inline std::optional<std::string_view> channelOfMapping(std::string_view mapping) {
  constexpr std::string_view kBefore = "zelvik_", kAfter = "_assoc";
  if (mapping.size() <= kBefore.size() + kAfter.size() || mapping.substr(0, kBefore.size()) != kBefore ||
      mapping.substr(mapping.size() - kAfter.size()) != kAfter)
    return std::nullopt;
  return mapping.substr(kBefore.size(), mapping.size() - kBefore.size() - kAfter.size());
}

}  // namespace zelvik
