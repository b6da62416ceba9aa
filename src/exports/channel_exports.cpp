// Entry points of channel open and close, and of the string pool's release.
#include "channels/channel_open.h"
#include "frame/errors.h"
#include "channels/handle_pool.h"

using zelvik::ChannelHandle;

extern "C" {

// Converts between the opaque channel pointer that callers hold and the ChannelHandle behind it.
// Close and cleanup reject a null channel first, recording the error for the process because there
// is no handle to hold it.
ZELVIK_EXPORT zelvik_channel* ZELVIK_CALL cacheInitA(const char* name, int32_t megabytes) {
  ChannelHandle* handle = zelvik::openChannel(name, megabytes);
  return handle != nullptr ? handle->exported() : nullptr;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheClose(zelvik_channel* channel) {
  if (channel == nullptr) {
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return CACHE_BAD_ARGUMENT;
  }
  // Nothing is read back from the close, so any non-null channel yields CACHE_OK.
  zelvik::closeChannel(ChannelHandle::from(channel));
  return CACHE_OK;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCleanup(zelvik_channel* channel) {
  if (channel == nullptr) {
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return CACHE_BAD_ARGUMENT;
  }
  return zelvik::cleanupPool(*ChannelHandle::from(channel));
}

}  // extern "C"
