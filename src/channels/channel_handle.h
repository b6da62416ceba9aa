// The per-open record behind a zelvik_channel pointer. It belongs to the
// process that opened it; the fields that its threads share are guarded by
// the channel's locks, as each says.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/errors.h"
#include "frame/named_lock.h"
#include "frame/platform.h"
#include "store/record_area.h"
#include "store/string_pool.h"
#include "zelvik.h"

namespace zelvik {

struct ChannelHandle {
  int32_t slotIndex = -1;       // the channel's registry slot
  LastError lastError;          // last error of calls made with this handle
  // The strings handed out through this handle. The read lock guards the
  // pools of every handle on the channel, and is always taken last.
  StringPool stringPool GUARDED_BY(readLock);
  NamedLock readLock;                     // "zelvik_%s_mutex_read"
  platform::OsHandle mapping = nullptr;   // "zelvik_%s_assoc"
  NamedLock dataLock;                     // "zelvik_%s_mutex_assoc"
  // This process's view of the shared memory, fixed when the channel opens.
  // Its bytes are under dataLock, which every search and change of the
  // records holds; cacheCount alone reads the count without it.
  RecordArea area;
  // The handle's positions in the records, which any search or change of
  // them may move.
  EnumCursor keyCursor GUARDED_BY(dataLock);
  EnumCursor valueCursor GUARDED_BY(dataLock);
  // The name this handle registered, so that it can tell whether its slot is
  // still its own after a removal: a slot that holds another name (or none)
  // belongs to another channel and is never changed through this handle.
  char channelName[64] = {};

  static ChannelHandle* from(zelvik_channel* channel) { return reinterpret_cast<ChannelHandle*>(channel); }
  zelvik_channel* exported() { return reinterpret_cast<zelvik_channel*>(this); }
  HandleCursors cursors() REQUIRES(dataLock) { return {keyCursor, valueCursor}; }
  std::string_view name() const { return channelName; }
};

}  // namespace zelvik
