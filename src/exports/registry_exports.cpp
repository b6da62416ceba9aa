// Entry points of the registry of open channels: counting, naming by
// position, removing a name, and a channel's debug flag.
#include "channels/channel_handle.h"
#include "channels/registry.h"
#include "channels/registry_queries.h"
#include "frame/errors.h"
#include "operations/channel_by_position.h"

using zelvik::ChannelHandle;
using zelvik::registry::RegistryLock;

extern "C" {

namespace {

// A registry call that could not have the registry: it changes nothing and
// says so in the process's last error.
int32_t registryUnavailable() {
  zelvik::processLastError.set(CACHE_SYSTEM_ERROR);
  return CACHE_SYSTEM_ERROR;
}

}  // namespace

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelCount() {
  RegistryLock lock;
  if (!lock.held()) {
    registryUnavailable();
    return 0;
  }
  return zelvik::registry::countInUse(lock.table());
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheChannelByPosA(int32_t position) {
  return zelvik::channelNameAtPosition(position).text;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelRemoveA(const char* name) {
  if (name == nullptr) {
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return CACHE_BAD_ARGUMENT;
  }
  RegistryLock lock;
  if (!lock.held()) return registryUnavailable();
  return zelvik::registry::removeName(lock.table(), name);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDebugEnable(zelvik_channel* channel, int32_t value) {
  if (channel == nullptr) {
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return CACHE_BAD_ARGUMENT;
  }
  ChannelHandle& handle = *ChannelHandle::from(channel);
  RegistryLock lock;
  if (!lock.held()) return zelvik::failWithSystemError(handle);
  // After a removal the slot may belong to another channel: its flag is not
  // this handle's to read or set.
  if (!zelvik::registry::slotHolds(lock.table(), handle.slotIndex, handle.name())) return CACHE_NOT_FOUND;
  return zelvik::registry::exchangeDebugFlag(lock.table(), handle.slotIndex, value);
}

}  // extern "C"
