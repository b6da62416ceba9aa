// The per-open record behind a zelvik_channel pointer. It belongs to the
// process that opened it; its fields are guarded as noted on each.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/errors.h"
#include "frame/platform.h"
#include "store/record_area.h"
#include "store/string_pool.h"
#include "zelvik.h"

namespace zelvik {

struct ChannelHandle {
  int32_t slotIndex = -1;       // the channel's registry slot
  LastError lastError;          // last error of calls made with this handle
  StringPool stringPool;        // under readLock
  platform::OsHandle readLock = nullptr;  // "zelvik_%s_mutex_read"
  platform::OsHandle mapping = nullptr;   // "zelvik_%s_assoc"
  platform::OsHandle dataLock = nullptr;  // "zelvik_%s_mutex_assoc"
  RecordArea area;                        // this process's view of the shared memory
  EnumCursor keyCursor;                   // under dataLock
  EnumCursor valueCursor;                 // under dataLock
  // The name this handle registered, so that it can tell whether its slot is
  // still its own after a removal: a slot that holds another name (or none)
  // belongs to another channel and is never changed through this handle.
  char channelName[64] = {};

  static ChannelHandle* from(zelvik_channel* channel) { return reinterpret_cast<ChannelHandle*>(channel); }
  zelvik_channel* exported() { return reinterpret_cast<zelvik_channel*>(this); }
  HandleCursors cursors() { return {keyCursor, valueCursor}; }
  std::string_view name() const { return channelName; }
};

}  // namespace zelvik
