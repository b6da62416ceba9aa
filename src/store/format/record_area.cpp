#include "store/format/record_area.h"

#include <algorithm>

namespace zelvik {

UsedArea readUsedArea(RecordArea area) {
  UsedArea used;
  used.words = loadAreaWords(area);
  if (area.regionSize >= firstRecordOf(area)) used.moves = loadMoves(area);
  const uint32_t first = firstRecordOf(area);
  const int64_t usedBytes = used.words.usedBytes;
  const int64_t count = used.words.recordCount;
  const uint64_t room = roomOf(area);
  const uint64_t freed = used.words.freedBytes;
  used.end = first;
  if (usedBytes > 0) used.end = static_cast<uint32_t>(std::min<uint64_t>(first + uint64_t(usedBytes), area.regionSize));
  const uint64_t passHole = used.words.passHole;
  const uint64_t restartHole = used.words.restartHole;
  const bool holesPlausible = freed == 0 ? passHole == 0 && restartHole == 0
                                         : passHole >= first && passHole < used.end &&
                                               (restartHole == 0 || (restartHole >= first && restartHole < passHole));
  used.plausible = area.regionSize >= first && usedBytes >= 0 && uint64_t(usedBytes) <= room && count >= 0 &&
                   count * layout::kRecordOverhead + freed <= uint64_t(usedBytes) && (count > 0 || usedBytes == 0) &&
                   holesPlausible;
  return used;
}

uint64_t spaceForPairs(RecordArea area, const UsedArea& used) {
  const uint64_t held = used.end - uint64_t{firstRecordOf(area)};
  const uint64_t freed = std::min<uint64_t>(used.words.freedBytes, held);
  return roomOf(area) - held + freed;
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
  return walk.reachedEnd() && records == used.words.recordCount && freed == used.words.freedBytes &&
         firstHole == expectedFirst && (freed == 0 || passHoleFound);
}

}  // namespace zelvik
