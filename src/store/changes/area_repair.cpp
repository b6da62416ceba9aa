#include "store/changes/area_repair.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/changes/record_writer.h"
#include "util/counted.h"

namespace zelvik {
namespace {

std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

// The header words and the clearing that cut the area back to what the check
// found whole, as one change.
uint32_t cutToWholeRecords(RecordArea area, Journal journal, AreaCompanions kept, const AreaCheck& found) {
  const uint32_t first = firstRecordOf(area);
  const uint64_t oldUsed = std::min<uint64_t>(std::max(found.usedBytes, 0), roomOf(area));
  // The pass starts again at the first hole.
  AreaWords after{static_cast<int32_t>(found.wholeBytes), found.wholeRecords, found.wholeFreedBytes,
                  found.wholeFirstHole, 0};
  // Holes alone are no records: an area without records is empty.
  if (after.recordCount == 0) after = {};
  const uint32_t newEnd = first + static_cast<uint32_t>(after.usedBytes);
  const Clearing clearing{newEnd, oldUsed + first > newEnd ? static_cast<uint32_t>(oldUsed + first - newEnd) : 0};
  makeChange(area, journal, loadAreaWords(area), first, clearing, after, [](ImageWriter&) {},
             OpenSpan{kept, false, area});
  closeSpan(kept, false);
  return clearing.length;
}

// Drops the records at `older` from a packed area, as one change through the
// journal: the records kept behind the first dropped one move down over it,
// in order, and the tail they free is cleared.
void dropFromPacked(RecordArea area, Journal journal, AreaCompanions kept, const std::unordered_set<uint32_t>& older) {
  const UsedArea used = readUsedArea(area);
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // the kept records behind the first dropped one
  uint32_t firstDropped = 0;
  uint32_t newEnd = firstRecordOf(area);
  int32_t count = 0;
  RecordWalk walk(area, used);
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    if (older.count(record->offset) != 0) {
      if (firstDropped == 0) firstDropped = record->offset;
      continue;
    }
    ++count;
    newEnd += record->size();
    if (firstDropped == 0) continue;
    if (!runs.empty() && runs.back().second == record->offset) {
      runs.back().second += record->size();
    } else {
      runs.emplace_back(record->offset, record->offset + record->size());
    }
  }
  if (firstDropped == 0) return;
  const AreaWords after{static_cast<int32_t>(newEnd - firstRecordOf(area)), count};
  makeChange(
      area, journal, used.words, firstDropped, {newEnd, used.end - newEnd}, after,
      [&](ImageWriter& image) {
        for (const auto& [from, to] : runs) image.moved(from, to);
      },
      OpenSpan{kept, false, area});
  closeSpan(kept, false);
}

// Makes a hole of each record at `older` in a spaced area, from the last
// one back: a removal moves nothing, so every offset stays true.
void dropFromSpaced(RecordArea area, Journal journal, AreaCompanions kept, std::vector<uint32_t> older) {
  std::sort(older.begin(), older.end(), std::greater<>());
  EnumCursor none;
  EnumCursor alsoNone;
  for (const uint32_t offset : older) {
    const UsedArea used = readUsedArea(area);
    const FoundRecord found{area.base + offset, loadLengths(area.base + offset)};
    removeRecord(area, journal, kept, used, found, {none, alsoNone}, false);
  }
}

}  // namespace

AreaRepair repairArea(RecordArea area, Journal journal, AreaCompanions kept) {
  AreaRepair repair;
  repair.found = checkArea(area);
  const AreaCheck& found = repair.found;
  if (found.whole() || area.regionSize < firstRecordOf(area)) return repair;
  // The index is built afresh from the repaired area by the next owner of
  // the lock.
  forgetIndex(kept.index);
  repair.zeroedBytes = cutToWholeRecords(area, journal, kept, found);
  if (found.olderRecords > 0) {
    if (area.format == AreaFormat::packed) {
      dropFromPacked(area, journal, kept, {found.olderOffsets.begin(), found.olderOffsets.end()});
    } else {
      dropFromSpaced(area, journal, kept, found.olderOffsets);
    }
  }
  repair.changed = true;
  repair.after = loadAreaWords(area);
  return repair;
}

std::string describeRepair(const AreaRepair& repair) {
  if (!repair.changed) return "nothing to repair\n";
  const AreaCheck& found = repair.found;
  const bool cut = found.wholeRecords != found.recordCount ||
                   int64_t{found.wholeBytes} != int64_t{found.usedBytes} || repair.zeroedBytes != 0;
  std::string text;
  if (cut || found.olderRecords == 0) {
    text = "cut back to the whole records: recordCount " + number(int64_t{found.recordCount}) + " -> " +
           number(int64_t{found.wholeRecords}) + ", usedBytes " + number(int64_t{found.usedBytes}) + " -> " +
           number(uint64_t{found.wholeBytes}) + "; " + number(uint64_t{repair.zeroedBytes}) +
           " bytes past the cut zeroed\n";
  }
  const bool holeWordsSet = found.freedBytes != found.wholeFreedBytes || found.passHole != found.wholeFirstHole ||
                            found.restartHole != 0;
  if (found.format == AreaFormat::spaced && holeWordsSet) {
    text += "the hole words set to the holes found: freedBytes " + number(uint64_t{found.freedBytes}) + " -> " +
            number(uint64_t{found.wholeFreedBytes}) + ", passHole " + number(uint64_t{found.passHole}) + " -> " +
            number(uint64_t{found.wholeFirstHole}) + ", restartHole " + number(uint64_t{found.restartHole}) +
            " -> 0\n";
  }
  if (found.olderRecords > 0) {
    text += "dropped " + counted(found.olderRecords, "older record") + " of keys stored again, keeping the newest: " +
            "recordCount " + number(int64_t{found.wholeRecords}) + " -> " + number(int64_t{repair.after.recordCount}) +
            ", usedBytes " + number(uint64_t{found.wholeBytes}) + " -> " + number(int64_t{repair.after.usedBytes});
    // A spaced area makes holes of them, which the compaction gives back.
    if (found.format == AreaFormat::spaced) text += " (" + number(uint64_t{repair.after.freedBytes}) + " of them in holes)";
    text += "\n";
  }
  return text;
}
}  // namespace zelvik
