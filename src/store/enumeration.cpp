#include "store/enumeration.h"

#include <optional>

#include "frame/intervention.h"
#include "store/record_header.h"

namespace zelvik {
namespace {

// The lengths of the record at `record` when it lies wholly inside the used
// area, else nothing.
std::optional<RecordLengths> wholeRecord(RecordArea area, const uint8_t* record, uint32_t usedEnd) {
  // Compared as integers: a stale cursor need not point into the area at all.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(area.base);
  if (offset < layout::kFirstRecord || offset >= usedEnd) return std::nullopt;
  return wholeRecordAt(area, static_cast<uint32_t>(offset), usedEnd);
}

}  // namespace

const uint8_t* recordAtPosition(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                                RecordLengths& lengths) {
  const uint32_t usedEnd = used.end;
  uint8_t* record = cursor.record;
  // A cursor is trusted only while its address still holds a consistent,
  // whole record: another handle may have moved the records under it.
  std::optional<RecordLengths> found;
  if (record != nullptr) found = wholeRecord(area, record, usedEnd);
  if (!found || !checkWordsAgree(record, *found) || cursor.index > position) {
    record = area.base + layout::kFirstRecord;
    cursor = {record, 0};
    found = wholeRecord(area, record, usedEnd);
  }
  // Each record's extent is checked once, before the step past it: a listing
  // step by step checks the record at the cursor once per call.
  const auto recordCount = static_cast<uint32_t>(used.words.recordCount);
  for (int32_t at = cursor.index; static_cast<uint32_t>(at) < recordCount; ++at) {
    if (!found) return nullptr;  // damaged: the records end before the count says
    const uint8_t* visited = record;
    record += found->recordSize();
    cursor = {record, at + 1};
    if (at == position) {
      lengths = *found;
      return visited;
    }
    found = wholeRecord(area, record, usedEnd);
  }
  return nullptr;
}

}  // namespace zelvik
