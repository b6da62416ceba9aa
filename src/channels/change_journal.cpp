#include "channels/change_journal.h"

#include <algorithm>

namespace zelvik {
namespace {

// Called by whoever takes the data lock, holding it: through a plain
// function pointer, which the analysis cannot follow.
void settleHandleJournal(void* context, LockEvent event) NO_THREAD_SAFETY_ANALYSIS {
  auto* handle = static_cast<ChannelHandle*>(context);
  settleChange(handle->area, handle->journal, event);
}

}  // namespace

LockKeeper journalKeeper(ChannelHandle& handle) { return {settleHandleJournal, &handle}; }

bool journalCanTake(ChannelHandle& handle, uint64_t areaEnd) {
  const uint32_t needed = journalBytesUpTo(static_cast<uint32_t>(std::min<uint64_t>(areaEnd, handle.area.regionSize)));
  if (needed <= handle.journalReserved) return true;
  if (!platform::reserveMapping(handle.journalMapping, needed)) return false;
  handle.journalReserved = needed;
  return true;
}

}  // namespace zelvik
