// What every change of the area keeps beside it, and the span in which
// readers that take no lock must keep away.
#pragma once

#include <atomic>
#include <cstdint>

#include "store/changes/sequence_word.h"
#include "store/index/key_index.h"

namespace zelvik {

// What a change keeps beside the area, where the channel has them (POSIX):
// the index of its keys, and the sequence word that readers without the lock
// watch (sequence_word.h). Both none on Windows.
struct AreaCompanions {
  KeyIndex index;
  std::atomic<uint32_t>* sequence = nullptr;
};

// The span of a change in which readers without the lock must keep away,
// opened just before the first write into the area that they can see (after
// the journal holds the whole change, so that the span stays short; run by
// makeChange) and closed by closeSpan after the last write into the area or
// the index. A change that moves no record and adds none leaves the index
// alone, and marks only the sequence word.
struct OpenSpan {
  AreaCompanions kept;
  bool indexChanges;
  void operator()() const {
    sequence::open(kept.sequence);
    if (indexChanges) beginIndexChange(kept.index);
  }
};

inline void closeSpan(AreaCompanions kept, bool indexChanged) {
  if (indexChanged) endIndexChange(kept.index);
  sequence::close(kept.sequence);
}

}  // namespace zelvik
