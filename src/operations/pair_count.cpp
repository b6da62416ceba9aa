#include "operations/pair_count.h"

#include "fault/fault_guard.h"
#include "util/little_endian.h"

namespace zelvik {

int32_t countPairs(ChannelHandle* handle) {
  return fault::runGuarded("cacheCount", kCountAfterFault, [handle] {
    if (handle == nullptr) {
      processLastError.set(CACHE_BAD_ARGUMENT);
      return CACHE_BAD_ARGUMENT;
    }
    return loadI32(handle->countWord());
  });
}

}  // namespace zelvik
