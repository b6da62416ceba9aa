#include "channels/channel_open.h"

#include <cstring>
#include <new>

#include "channels/channel_objects.h"
#include "channels/handle_pool.h"
#include "channels/registry.h"
#include "frame/errors.h"

namespace zelvik {
namespace {

constexpr int32_t kSmallestMegabytes = 2;
constexpr int32_t kLargestMegabytes = 20;

// Gives back the count that a failed open raised.
void giveBackSlot(int32_t slot, std::string_view name) {
  registry::RegistryLock lock;
  if (lock.held()) registry::releaseOwnSlot(lock.table(), slot, name);
}

}  // namespace

uint32_t clampedChannelBytes(int32_t megabytes) {
  if (megabytes < kSmallestMegabytes) megabytes = kSmallestMegabytes;
  if (megabytes > kLargestMegabytes) megabytes = kLargestMegabytes;
  return static_cast<uint32_t>(megabytes) << 20;
}

ChannelHandle* openChannel(const char* name, int32_t megabytes) {
  // A name of 64 bytes or more is refused rather than cut, which would let
  // two different names share one channel.
  if (name == nullptr || name[0] == 0 || std::strlen(name) > registry::kLongestName) {
    processLastError.set(CACHE_BAD_ARGUMENT);
    return nullptr;
  }
  const std::string_view channel(name);
  const uint32_t bytes = clampedChannelBytes(megabytes);

  const registry::ClaimResult claim = registry::findOrClaimSlot(channel);
  switch (claim.outcome) {
    case registry::Claim::Full: processLastError.set(CACHE_NO_FREE_SLOT); return nullptr;
    case registry::Claim::Unavailable: processLastError.set(CACHE_SYSTEM_ERROR); return nullptr;
    case registry::Claim::Found:
    case registry::Claim::Claimed: break;
  }

  auto* handle = new (std::nothrow) ChannelHandle;
  if (handle == nullptr) {
    giveBackSlot(claim.slot, channel);
    processLastError.set(CACHE_OUT_OF_MEMORY);
    return nullptr;
  }
  handle->slotIndex = claim.slot;
  std::memcpy(handle->channelName, channel.data(), channel.size());

  // A handle whose memory, journal, index or locks are missing would crash
  // the host at its next call, lose changes to a death or leave the index
  // behind its writes, so an open that cannot have them all gives nothing
  // back.
  if (!openChannelObjects(*handle, bytes)) {
    closeChannelObjects(*handle);
    giveBackSlot(claim.slot, channel);
    delete handle;
    processLastError.set(CACHE_SYSTEM_ERROR);
    return nullptr;
  }
  processLastError.set(claim.outcome == registry::Claim::Claimed ? CACHE_OK : CACHE_ALREADY_OPEN);
  return handle;
}

void closeChannel(ChannelHandle* handle) {
  registry::RegistryLock lock;
  cleanupPool(*handle, false);
  // Without the registry lock the registration stays, as a process that ends
  // without closing leaves it; the handle goes all the same.
  if (lock.held()) registry::releaseOwnSlot(lock.table(), handle->slotIndex, handle->name());
  closeChannelObjects(*handle);
  delete handle;
}

}  // namespace zelvik
