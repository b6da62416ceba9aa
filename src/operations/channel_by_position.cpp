#include "operations/channel_by_position.h"

#include "channels/registry.h"
#include "channels/registry_queries.h"
#include "frame/errors.h"

namespace zelvik {
namespace {
// The name result, overwritten by every call in the process: threads that
// list channels at once overwrite each other's result, as the header of the
// library says.
char channelNameA[registry::kNameBytes];
}  // namespace

TextResult channelNameAtPosition(int32_t position) {
  registry::RegistryLock lock;
  channelNameA[0] = 0;
  int32_t status = CACHE_SYSTEM_ERROR;
  if (lock.held()) status = registry::channelNameAt(lock.table(), position, channelNameA);
  processLastError.set(status);
  return {channelNameA, status};
}

}  // namespace zelvik
