#include "store/format/enumeration.h"

#include <optional>

namespace zelvik {
namespace {

// Where a cursor's walk can start: at its address while that still holds a
// consistent, whole record or hole inside the used area (another handle may
// have moved the records under it), else nothing. Compared as integers: a
// stale cursor need not point into the area at all.
std::optional<uint32_t> trustedStart(RecordArea area, const UsedArea& used, const EnumCursor& cursor) {
  if (cursor.record == nullptr || cursor.moves != used.moves) return std::nullopt;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(cursor.record) - reinterpret_cast<uintptr_t>(area.base);
  if (offset < firstRecordOf(area) || offset >= used.end) return std::nullopt;
  const auto start = static_cast<uint32_t>(offset);
  const std::optional<RecordLengths> lengths = wholeRecordAt(area, start, used.end);
  if (!lengths) return std::nullopt;
  // Only a spaced area has holes for a cursor to rest on.
  const bool agree = area.format == AreaFormat::spaced ? entryWordsAgree(area.base + start, *lengths)
                                                       : checkWordsAgree(area.base + start, *lengths);
  if (!agree) return std::nullopt;
  return start;
}

}  // namespace

const uint8_t* recordAtPosition(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                                RecordLengths& lengths) {
  std::optional<uint32_t> start = trustedStart(area, used, cursor);
  if (!start || cursor.index > position || cursor.index < 0) {
    start = firstRecordOf(area);
    cursor = {area.base + *start, 0, used.moves};
  }
  const int32_t recordCount = used.words.recordCount;
  RecordWalk walk(area, *start, used.end);
  for (int32_t at = cursor.index; at < recordCount;) {
    const std::optional<AreaEntry> entry = walk.nextRecord();
    if (!entry) return nullptr;  // damaged: the records end before the count says
    // The cursor passes the holes behind the record too, so that the walk
    // after the last record reaches the end of the used area and a listing
    // step by step passes each hole once.
    RecordWalk ahead = walk;
    for (std::optional<AreaEntry> next = ahead.next(); next && next->hole; next = ahead.next()) walk = ahead;
    cursor = {area.base + walk.offset(), at + 1, used.moves};
    if (at == position) {
      lengths = entry->lengths;
      return entry->bytes;
    }
    ++at;
  }
  return nullptr;
}

}  // namespace zelvik
