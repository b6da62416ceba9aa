// Arbitrary bytes as a channel's region: the checker reads nothing outside
// it, and after a repair the checker finds the area whole, holding the whole
// records less the older ones of keys that repeat, and when none repeats the
// kept records unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/changes/area_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> region(data, data + size);
  const zelvik::RecordArea area{region.data(), static_cast<uint32_t>(size)};
  std::vector<uint8_t> journal(zelvik::journalBytesFor(area.regionSize), 0);
  const zelvik::AreaCheck before = zelvik::checkArea(area);
  const zelvik::AreaRepair repair =
      zelvik::repairArea(area, {journal.data(), static_cast<uint32_t>(journal.size())});
  if (size < 8) {
    if (repair.changed || !std::equal(region.begin(), region.end(), data)) std::abort();
    return 0;
  }
  const zelvik::AreaCheck after = zelvik::checkArea(area);
  if (!after.whole() || repair.changed == before.whole()) std::abort();
  if (after.recordCount != before.wholeRecords - before.olderRecords ||
      static_cast<uint32_t>(after.usedBytes) != before.wholeBytes - before.olderBytes) {
    std::abort();
  }
  if (before.olderRecords == 0 && std::memcmp(region.data() + 8, data + 8, before.wholeBytes) != 0) std::abort();
  return 0;
}
