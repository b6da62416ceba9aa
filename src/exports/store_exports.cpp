// Entry points of the key/value operations.
#include "operations/pair_count.h"

using zelvik::ChannelHandle;

extern "C" {

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCount(zelvik_channel* channel) {
  return zelvik::countPairs(ChannelHandle::from(channel));
}

}  // extern "C"
