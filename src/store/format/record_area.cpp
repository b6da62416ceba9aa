/*
 * Measures what a new pair can use, and tests the header words against one full walk over the
 * entries, both from a single UsedArea reading.
 */
#include "store/format/record_area.h"

#include <algorithm>

namespace zelvik {

uint64_t spaceForPairs(RecordArea area, const UsedArea& used) {
  // Caps a damaged freedBytes: 5000 over a used area of 300 bytes adds only 300.
  const uint64_t held = used.end - uint64_t{firstRecordOf(area)};
  return tailOf(area, used) + std::min<uint64_t>(used.words.freedBytes, held);
}

bool recordsCoverUsedArea(RecordArea area, const UsedArea& used) {
  if (!used.plausible) return false;
  RecordWalk walk(area, used);
  int64_t records = 0;
  uint64_t freed = 0;
  uint32_t firstHole = 0;
  bool passHoleFound = false;
  while (const std::optional<AreaEntry> entry = walk.next()) {
    if (!entry->hole) {
      ++records;
      continue;
    }
    if (firstHole == 0) firstHole = entry->offset;
    passHoleFound = passHoleFound || entry->offset == used.words.passHole;
    freed += entry->size();
  }
  const uint32_t expectedFirst = used.words.restartHole != 0 ? used.words.restartHole : used.words.passHole;
  // Matching totals are not enough: without reachedEnd(), leftover bytes too few for an entry
  // would go unnoticed.
  return walk.reachedEnd() && records == used.words.recordCount && freed == used.words.freedBytes &&
         firstHole == expectedFirst && (freed == 0 || passHoleFound);
}

}  // namespace zelvik
