#include "channels/channel_open.h"

#include <cstring>
#include <new>

#include "channels/change_journal.h"
#include "channels/handle_pool.h"
#include "channels/object_names.h"
#include "channels/registry.h"
#include "frame/errors.h"

namespace zelvik {
namespace {

constexpr int32_t kSmallestMegabytes = 2;
constexpr int32_t kLargestMegabytes = 20;

// Opening and closing set and clear the handle's views while no other thread
// can reach the handle, so without the data lock. The journal is closed
// before the memory and opened after it: a process that opens the channel
// while the last other holder closes it then either joins both objects or
// makes both anew, and never pairs fresh memory with an old journal.
void closeObjects(ChannelHandle& handle) NO_THREAD_SAFETY_ANALYSIS {
  platform::unmapView({handle.journal.base, handle.journal.size});
  platform::closeMapping(handle.journalMapping);
  platform::unmapView({handle.area.base, handle.area.regionSize});
  platform::closeMapping(handle.mapping);
  platform::closeMutex(handle.dataLock.osHandle());
  platform::closeMutex(handle.readLock.osHandle());
}

// The journal of the memory as it is: its size, which the memory's first
// creator fixed, sizes the journal. Only the journal's header is set aside
// now; a change sets aside what it writes (change_journal.h).
bool openJournal(ChannelHandle& handle) NO_THREAD_SAFETY_ANALYSIS {
  const uint32_t bytes = journalBytesFor(handle.area.regionSize);
  handle.journalMapping =
      platform::openMapping(journalName(handle.name()).text, bytes, nullptr, platform::Backing::asReserved);
  if (handle.journalMapping == nullptr) return false;
  const platform::MappedView view = platform::mapView(handle.journalMapping);
  handle.journal = {view.data, view.size};
  handle.journalReserved = journalBytesUpTo(0);
  // A journal made for smaller memory cannot hold every change of this one.
  return view.data != nullptr && view.size >= bytes && platform::reserveMapping(handle.journalMapping, handle.journalReserved);
}

bool openObjects(ChannelHandle& handle, uint32_t bytes) NO_THREAD_SAFETY_ANALYSIS {
  handle.mapping = platform::openMapping(mappingName(handle.name()).text, bytes);
  if (handle.mapping != nullptr) {
    const platform::MappedView view = platform::mapView(handle.mapping);
    handle.area = {view.data, view.size};
  }
  const bool haveJournal = handle.area.base != nullptr && openJournal(handle);
  handle.dataLock = NamedLock(platform::openMutex(dataLockName(handle.name()).text), journalKeeper(handle));
  handle.readLock = NamedLock(platform::openMutex(readLockName(handle.name()).text));
  return haveJournal && handle.dataLock.osHandle() != nullptr && handle.readLock.osHandle() != nullptr;
}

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

  // A handle whose memory, journal or locks are missing would crash the host
  // at its next call or lose changes to a death, so an open that cannot have
  // all four gives nothing back.
  if (!openObjects(*handle, bytes)) {
    closeObjects(*handle);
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
  cleanupPool(*handle);
  // Without the registry lock the registration stays, as a process that ends
  // without closing leaves it; the handle goes all the same.
  if (lock.held()) registry::releaseOwnSlot(lock.table(), handle->slotIndex, handle->name());
  closeObjects(*handle);
  delete handle;
}

}  // namespace zelvik
