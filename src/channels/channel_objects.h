// A channel's named kernel objects, opened into a handle and closed again:
// the shared memory that holds the record area, the journal of its changes,
// the data lock, and the pool's lock; where the objects are our own
// (platform::kChannelsAreOurOwn) the index of its keys too, and the data lock
// carries the sequence word. Everything that reaches a channel's bytes opens
// them here, the library's handles and the tool's look at a channel alike,
// so that every one of them keeps the same objects the same way.
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"
#include "frame/platform.h"

namespace zelvik {

// Which object an open could not have, and the platform's reason.
struct ObjectsFailure {
  const char* what = nullptr;  // "the shared memory", "the journal", "the index", "the data lock", "the pool's lock"
  platform::OsError error = 0;
  const char* reason = nullptr;  // the words for a failure that is no error of the system's
};

// Opens the objects of the channel that `handle` names (its channelName),
// making the memory `bytes` long when it is made now (an existing one keeps
// the size its creator gave it), and sets the handle's views and locks. False
// when one cannot be had, with `failure` (when given) saying which and why;
// the caller then closes what was opened with closeChannelObjects. Opening
// and closing run while no other thread can reach the handle.
// How this platform's channels lay out their records: spaced where the
// objects are this library's own, packed where other programs share the
// bytes (store/format/record_header.h).
constexpr AreaFormat channelAreaFormat() {
  return platform::kChannelsAreOurOwn ? AreaFormat::spaced : AreaFormat::packed;
}

bool openChannelObjects(ChannelHandle& handle, uint32_t bytes, ObjectsFailure* failure = nullptr);

// Closes every object the handle has open, and releases what is left of its
// string pool.
void closeChannelObjects(ChannelHandle& handle);

}  // namespace zelvik
