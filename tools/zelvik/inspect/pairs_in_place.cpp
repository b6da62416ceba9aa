/*
 * Walks a channel's records under its data lock and copies each into a row.
 */
#include "inspect/pairs_in_place.h"

#include "frame/intervention.h"
#include "store/changes/record_writer.h"

namespace zelvik_tool {

std::optional<std::vector<PairRow>> readPairsInPlace(ChannelBytes& bytes) {
  return bytes.underDataLock([](ChannelView view) {
    const zelvik::RecordArea area = view.area;
    std::vector<PairRow> rows;
    // Read once, so that every row's age is measured from the same tick.
    const uint32_t now = zelvik::currentTick();
    zelvik::RecordWalk walk(area, zelvik::readUsedArea(area));
    int32_t position = 0;
    while (const std::optional<zelvik::AreaEntry> record = walk.nextRecord()) {
      // Key and value are copied here because the rows outlive the lock.
      rows.push_back({position++, std::string(record->key()), std::string(record->value()),
                      now - zelvik::loadStamp(record->bytes, record->lengths)});
    }
    return rows;
  });
}

}  // namespace zelvik_tool
