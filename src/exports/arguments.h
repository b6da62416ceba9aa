// The argument checks every export on a channel starts with: a null handle
// is reported to the process, a null text to the handle; both before any
// lock is taken.
#pragma once

#include "channels/channel_handle.h"
#include "frame/errors.h"

namespace zelvik {

// The handle behind `channel`, or null after setting the process's last
// error to CACHE_BAD_ARGUMENT.
inline ChannelHandle* handleOrReport(zelvik_channel* channel) {
  if (channel == nullptr) processLastError.set(CACHE_BAD_ARGUMENT);
  return ChannelHandle::from(channel);
}

// False, after setting the handle's last error to CACHE_BAD_ARGUMENT, when
// any of the texts is null.
template <typename... Texts>
bool textsGiven(ChannelHandle& handle, const Texts*... texts) {
  if (((texts != nullptr) && ...)) return true;
  handle.lastError.set(CACHE_BAD_ARGUMENT);
  return false;
}

}  // namespace zelvik
