// What every change of the area keeps beside it, and the span in which
// readers that take no lock must keep away.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/intervention.h"
#include "store/changes/sequence_word.h"
#include "store/format/record_header.h"
#include "store/index/key_index.h"

namespace zelvik {

// What a change keeps beside the area, where the channel has them (POSIX):
// the index of its keys, and the sequence word that readers without the lock
// watch (sequence_word.h). Both none on Windows.
struct AreaCompanions {
  KeyIndex index;
  std::atomic<uint32_t>* sequence = nullptr;
};

// A spaced area's count of moves before a change and after it: what the
// calling handle's cursors were set under, and what they are set under once
// they follow the change. A packed area has no count, and both are 0.
struct MovesStep {
  uint32_t before = 0;
  uint32_t after = 0;
};

inline MovesStep movesStepOf(RecordArea area) {
  const uint32_t before = loadMoves(area);
  return {before, area.format == AreaFormat::spaced ? before + 1 : before};
}

// Bumps a spaced area's count of moves: before a change that moves a record
// or its position, and after a recovery that completed a change, whose
// writer may have died before it bumped the count itself.
inline void bumpMoves(RecordArea area) {
  if (area.base == nullptr || area.format != AreaFormat::spaced) return;
  reachAreaWriteStep();
  storeU32(area.base + layout::kMoves, loadU32(area.base + layout::kMoves) + 1);
}

// The span of a change in which readers without the lock must keep away,
// opened just before the first write into the area that they can see (after
// the journal holds the whole change, so that the span stays short; run by
// makeChange) and closed by closeSpan after the last write into the area or
// the index. A change that moves no record and adds none leaves the index
// alone, and marks only the sequence word. One that moves a record, or
// changes a record's position, names the area in `moving`, whose count of
// moves it bumps first (spaced areas only): should the writer die after
// that, the count is bumped for a change that may be completed, which only
// costs the cursors a walk from the first record.
struct OpenSpan {
  AreaCompanions kept;
  bool indexChanges;
  RecordArea moving = {};
  void operator()() const {
    sequence::open(kept.sequence);
    bumpMoves(moving);
    if (indexChanges) beginIndexChange(kept.index);
  }
};

inline void closeSpan(AreaCompanions kept, bool indexChanged) {
  if (indexChanged) endIndexChange(kept.index);
  sequence::close(kept.sequence);
}

}  // namespace zelvik
