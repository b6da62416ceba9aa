#include "channels/channel_objects.h"

#include "channels/change_journal.h"
#include "channels/object_names.h"

namespace zelvik {
namespace {

// The first failure is the one reported.
bool failed(ObjectsFailure* failure, const char* what, platform::OsError error, const char* reason = nullptr) {
  if (failure != nullptr && failure->what == nullptr) *failure = {what, error, reason};
  return false;
}

// An object of the channel's that exists already in another size than its
// memory calls for: one made by a build of the library with another layout.
constexpr const char* kOtherSize = "it was made for memory of another size, or by another build of the library";

// The journal of the memory as it is: its size, which the memory's first
// creator fixed, sizes the journal. Only the journal's header is set aside
// now; a change sets aside what it writes (change_journal.h).
bool openJournal(ChannelHandle& handle, ObjectsFailure* failure) NO_THREAD_SAFETY_ANALYSIS {
  const uint32_t bytes = journalBytesFor(handle.area.regionSize);
  platform::OsError error = 0;
  handle.journalMapping =
      platform::openMapping(journalName(handle.name()).text, bytes, &error, platform::Backing::asReserved);
  if (handle.journalMapping == nullptr) return failed(failure, "the journal", error);
  const platform::MappedView view = platform::mapView(handle.journalMapping, &error);
  handle.journal = {view.data, view.size};
  if (view.data == nullptr) return failed(failure, "the journal", error);
  handle.journalReserved = journalBytesUpTo(0);
  // A journal made for smaller memory cannot hold every change of this one.
  if (view.size < bytes) return failed(failure, "the journal", 0, kOtherSize);
  return platform::reserveMapping(handle.journalMapping, handle.journalReserved) ||
         failed(failure, "the journal", 0, "the system would not set aside room for it");
}

// The index of the keys of the memory as it is, set aside whole when it is
// made (two sevenths of the memory's size, rounded up to a power of two): its
// slots are written all over, and a write into a page the full system cannot
// supply would end the process. Every writer keeps it, so a handle that
// cannot have it cannot open the channel.
bool openIndex(ChannelHandle& handle, ObjectsFailure* failure) NO_THREAD_SAFETY_ANALYSIS {
  const uint32_t bytes = indexBytesFor(handle.area.regionSize);
  platform::OsError error = 0;
  handle.indexMapping = platform::openMapping(indexName(handle.name()).text, bytes, &error);
  if (handle.indexMapping == nullptr) return failed(failure, "the index", error);
  const platform::MappedView view = platform::mapView(handle.indexMapping, &error);
  handle.index = {view.data, view.size};
  if (view.data == nullptr) return failed(failure, "the index", error);
  // An index made for memory of another size has other slots.
  return view.size == bytes || failed(failure, "the index", 0, kOtherSize);
}

bool openLocks(ChannelHandle& handle, ObjectsFailure* failure) NO_THREAD_SAFETY_ANALYSIS {
  platform::OsError error = 0;
  if constexpr (platform::kChannelsAreOurOwn) {
    handle.dataLock =
        NamedLock(platform::openSequencedMutex(dataLockName(handle.name()).text, &error), journalKeeper(handle));
    handle.sequence = platform::sequenceWordOf(handle.dataLock.osHandle());
  } else {
    handle.dataLock = NamedLock(platform::openMutex(dataLockName(handle.name()).text, &error), journalKeeper(handle));
  }
  if (handle.dataLock.osHandle() == nullptr) return failed(failure, "the data lock", error);
  if constexpr (platform::kChannelsAreOurOwn) {
    handle.readLock = NamedLock(platform::openProcessMutex(&error));
  } else {
    handle.readLock = NamedLock(platform::openMutex(readLockName(handle.name()).text, &error));
  }
  return handle.readLock.osHandle() != nullptr || failed(failure, "the pool's lock", error);
}

}  // namespace

// The journal and the index are opened after the memory and closed before
// it: a process that opens the channel while the last other holder closes it
// then either joins every object or makes them all anew, and never pairs
// fresh memory with an old journal or index.
bool openChannelObjects(ChannelHandle& handle, uint32_t bytes, ObjectsFailure* failure) NO_THREAD_SAFETY_ANALYSIS {
  platform::OsError error = 0;
  handle.mapping = platform::openMapping(mappingName(handle.name()).text, bytes, &error);
  if (handle.mapping == nullptr) return failed(failure, "the shared memory", error);
  const platform::MappedView view = platform::mapView(handle.mapping, &error);
  handle.area = {view.data, view.size, channelAreaFormat()};
  if (view.data == nullptr) return failed(failure, "the shared memory", error);
  if (!openJournal(handle, failure)) return false;
  if (platform::kChannelsAreOurOwn && !openIndex(handle, failure)) return false;
  return openLocks(handle, failure);
}

void closeChannelObjects(ChannelHandle& handle) NO_THREAD_SAFETY_ANALYSIS {
  platform::unmapView({handle.index.base, handle.index.size});
  platform::closeMapping(handle.indexMapping);
  platform::unmapView({handle.journal.base, handle.journal.size});
  platform::closeMapping(handle.journalMapping);
  platform::unmapView({handle.area.base, handle.area.regionSize});
  platform::closeMapping(handle.mapping);
  platform::closeMutex(handle.dataLock.osHandle());
  platform::closeMutex(handle.readLock.osHandle());
  // No other thread can reach the handle now: whatever a cleanup could not
  // release without its lock goes too.
  releasePool(handle.stringPool, false);
}

}  // namespace zelvik
