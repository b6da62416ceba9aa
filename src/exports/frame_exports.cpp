// Entry points of the frame: last errors and the version.
#include "channels/channel_handle.h"
#include "frame/errors.h"
#include "zelvik_version.h"

using zelvik::ChannelHandle;

extern "C" {

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheError(zelvik_channel* channel) {
  if (channel == nullptr) return zelvik::processLastError.take();
  return ChannelHandle::from(channel)->lastError.take();
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheVersion() { return ZELVIK_VERSION_NUMBER; }

}  // extern "C"
