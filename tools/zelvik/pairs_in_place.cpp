/*
 * Copies the pairs of a channel straight out of its memory by walking the records from the first
 * one on. The whole walk runs under the data lock, and the rows own their strings, so they stay
 * usable after the lock is released.
 */
#include "pairs_in_place.h"

#include "frame/intervention.h"
#include "store/record_area.h"

namespace zelvik_tool {

std::optional<std::vector<PairRow>> readPairsInPlace(ChannelBytes& bytes) {
  return bytes.underDataLock([](ChannelView view) {
    const zelvik::RecordArea area = view.area;
    std::vector<PairRow> rows;
    const uint32_t end = zelvik::usedAreaEnd(area);
    // Read once, so all ages are measured against the same moment.
    const uint32_t now = zelvik::currentTick();
    const int32_t count = zelvik::loadRecordCount(area.base);
    uint32_t offset = zelvik::layout::kFirstRecord;
    for (int32_t position = 0; position < count; ++position) {
      const std::optional<zelvik::RecordLengths> lengths = zelvik::wholeRecordAt(area, offset, end);
      // The next record is found through the lengths of this one, so the walk cannot go past a
      // record that is not whole; the rows before it are still returned.
      if (!lengths) break;
      const uint8_t* record = area.base + offset;
      const char* text = reinterpret_cast<const char*>(record + zelvik::layout::kKeyBytes);
      rows.push_back({position, std::string(text, lengths->key), std::string(text + lengths->key, lengths->value),
                      now - zelvik::loadStamp(record, *lengths)});
      offset += static_cast<uint32_t>(lengths->recordSize());
    }
    return rows;
  });
}

}  // namespace zelvik_tool
