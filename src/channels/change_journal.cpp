#include "channels/change_journal.h"

#include <algorithm>

#include "store/changes/change_span.h"
#include "store/changes/sequence_word.h"

namespace zelvik {
namespace {

// Called by whoever takes the data lock, holding it, through a plain
// function pointer, which the analysis cannot follow; and at every take, so
// it looks at three words and returns when all is well. Otherwise a writer
// died or was cut short inside its change: the word is odd (or made so,
// should a change have been begun without it), the journal's change is
// completed or dropped, the index is built again from the area it left, and
// only then does the word turn even.
void settleHandleJournal(void* context, LockEvent event) NO_THREAD_SAFETY_ANALYSIS {
  auto* handle = static_cast<ChannelHandle*>(context);
  const bool sequenceOdd = handle->sequence != nullptr && (handle->sequence->load(std::memory_order_relaxed) & 1) != 0;
  if (!sequenceOdd && !changeBegun(handle->journal) && !indexNeedsBuilding(handle->index)) return;
  sequence::open(handle->sequence);
  // A writer that died after its journal was begun may not yet have told the
  // index or the cursors of other handles: the index may still say ready,
  // for records the completion has moved, and the count of moves may be the
  // one the cursors were set under. Whenever a begun change was settled, the
  // index is built afresh and the count bumped.
  const Settled settled = settleChange(handle->area, handle->journal, event);
  if (settled != Settled::nothingBegun) bumpMoves(handle->area);
  if (settled != Settled::nothingBegun || indexNeedsBuilding(handle->index)) rebuildIndex(handle->index, handle->area);
  sequence::close(handle->sequence);
}

}  // namespace

LockKeeper journalKeeper(ChannelHandle& handle) { return {settleHandleJournal, &handle}; }

bool journalCanTake(ChannelHandle& handle, uint64_t areaEnd) {
  const uint32_t needed = journalBytesUpTo(static_cast<uint32_t>(std::min<uint64_t>(areaEnd, handle.area.regionSize)));
  if (needed <= handle.journalReserved) return true;
  // A channel's records mostly grow a little at a time (in a spaced area
  // every change of size adds at the end): the journal is set aside half as
  // far again as asked, so that a system call, which costs in proportion to
  // what it sets aside, comes once in many changes.
  const uint32_t whole = journalBytesFor(handle.area.regionSize);
  const uint32_t ahead = static_cast<uint32_t>(std::min<uint64_t>(whole, needed + uint64_t{needed} / 2));
  if (platform::reserveMapping(handle.journalMapping, ahead)) {
    handle.journalReserved = ahead;
    return true;
  }
  if (!platform::reserveMapping(handle.journalMapping, needed)) return false;
  handle.journalReserved = needed;
  return true;
}

}  // namespace zelvik
