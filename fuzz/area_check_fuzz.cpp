// Arbitrary bytes as a channel's region, laid out packed or spaced as the
// first byte's low bit says (the rest is the region): the checker and the
// repair read nothing outside it, and after a repair the checker finds the
// area whole and holding exactly the whole entries it found before, less the
// older records of keys that repeat: gone from a packed area, holes of their
// size in a spaced one. What the used area held beyond them is zero, and a
// whole area is left as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "store/changes/area_repair.h"

namespace {

using namespace zelvik;

void require(bool condition) {
  if (!condition) std::abort();
}

// The bytes from the first record on that the repair of `original`, whose
// check was `found`, leaves: its whole entries, each older record dropped
// (packed) or made a hole (spaced); none when no record was whole, since
// holes alone are no records.
std::vector<uint8_t> repairedEntries(RecordArea original, const AreaCheck& found) {
  std::vector<uint8_t> kept;
  if (found.wholeRecords == 0) return kept;
  RecordWalk walk(original, firstRecordOf(original), firstRecordOf(original) + found.wholeBytes);
  while (const std::optional<AreaEntry> entry = walk.next()) {
    const bool older = std::find(found.olderOffsets.begin(), found.olderOffsets.end(), entry->offset) !=
                       found.olderOffsets.end();
    if (!older) {
      kept.insert(kept.end(), entry->bytes, entry->bytes + entry->size());
    } else if (original.format == AreaFormat::spaced) {
      const size_t at = kept.size();
      kept.resize(at + entry->size(), 0);
      storeHoleHeader(kept.data() + at, entry->size());
    }
  }
  require(walk.reachedEnd());
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const AreaFormat format = data[0] & 1 ? AreaFormat::spaced : AreaFormat::packed;
  std::vector<uint8_t> original(data + 1, data + size);
  std::vector<uint8_t> region = original;
  const RecordArea area{region.data(), static_cast<uint32_t>(region.size()), format};
  std::vector<uint8_t> journal(journalBytesFor(area.regionSize), 0);
  const AreaCheck before = checkArea(area);
  const AreaRepair repair = repairArea(area, {journal.data(), static_cast<uint32_t>(journal.size())});
  if (area.regionSize < firstRecordOf(area)) {
    require(!repair.changed && region == original);
    return 0;
  }
  const AreaCheck after = checkArea(area);
  require(after.whole() && repair.changed != before.whole());
  if (before.whole()) require(region == original);
  require(after.recordCount == before.wholeRecords - before.olderRecords);
  const RecordArea originalArea{original.data(), static_cast<uint32_t>(original.size()), format};
  const std::vector<uint8_t> kept = repairedEntries(originalArea, before);
  require(static_cast<uint32_t>(after.usedBytes) == kept.size());
  const uint32_t newEnd = firstRecordOf(area) + static_cast<uint32_t>(kept.size());
  require(std::equal(kept.begin(), kept.end(), region.begin() + firstRecordOf(area)));
  for (uint32_t at = newEnd; at < readUsedArea(originalArea).end; ++at) require(region[at] == 0);
  return 0;
}
