// A channel's journal (store/journal.h) as its handle holds it: the data
// lock's keeper, which settles the journal whenever the lock changes hands,
// and the journal's memory, set aside only as far as changes reach.
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"

namespace zelvik {

// The keeper to build the handle's data lock with: a lock taken from a dead
// owner, or guarded work cut short, completes the change begun in the
// journal; a lock taken as usual drops one (store/journal.h says why).
LockKeeper journalKeeper(ChannelHandle& handle);

// Makes sure that a change of the area whose records end at or before
// `areaEnd` once it is made can be written into the journal without running
// into memory the system has not set aside (on POSIX the journal is a sparse
// object, and a write into a page the full system cannot supply would end the
// process). A change of the handle asks first, and is refused with nothing
// changed when this returns false. Cheap once the journal is set aside that
// far: the handle remembers how far it is.
bool journalCanTake(ChannelHandle& handle, uint64_t areaEnd) REQUIRES(handle.dataLock);

}  // namespace zelvik
