// The compaction of a spaced area: it gives the holes that changes leave back
// to the tail, by sliding the records behind the first hole down over it, in
// order, a bounded run at a time. Each step is one change through the journal
// (a kill at any instant of it loses nothing) inside a span of the sequence
// word of its own, and the index and the calling handle's cursors follow the
// records it moves. The caller holds the data lock, and has set the journal
// aside up to the end of the used area.
//
// A step does one of three things at the pass's hole (passHole): takes the
// hole that follows it into it, slides up to kSlideBytes of the records that
// follow it down over it (the hole moving up behind them), or, when the hole
// ends the used area, gives it back to the tail, and the next pass starts at
// the first of the holes made behind the pass (restartHole). A pass that
// started goes on to the end: holes made before it do not drag it back, so
// that it slides each record once. The pace (paceCompaction) keeps the
// holes below twice the bytes of the records and below the tail, so that a
// walk passes at most about twice as many holes as records and a new pair seldom finds
// the tail short; the work is a few times the bytes of the change that paid
// for it, more as the channel fills, so that a pass ends before the tail
// does.
#pragma once

#include <cstdint>

#include "store/changes/change_span.h"
#include "store/format/enumeration.h"
#include "store/journal/journal.h"

namespace zelvik {

// The most bytes of records one step slides (it may overrun by the last
// record it takes).
constexpr uint32_t kSlideBytes = 16 * 1024;

// One step, sliding at most `slide` bytes of records (at least one record,
// and at most kSlideBytes);
// the bytes of work it did, 0 when there is nothing to compact or the pass's
// hole is not where the header words say (damage, left as it is for the
// check to report).
uint32_t compactionStep(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors,
                        uint32_t slide = kSlideBytes);

// Steps until the tail behind the used area holds `tail` bytes or no hole is
// left; whether the tail holds them.
bool compactForTail(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors, uint64_t tail);

// The compaction that follows a change of `changedBytes` (what it wrote and
// freed): nothing while the holes are fewer bytes than twice the records (or
// than 4 KiB) and than the tail, else steps of about four times as many bytes, or as many more as
// the pass still has to slide against the tail that is left.
void paceCompaction(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors,
                    uint64_t changedBytes);

}  // namespace zelvik
