#include "store/enumeration.h"

#include <cstring>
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

int32_t copyOut(const uint8_t* bytes, uint32_t length, int32_t position, EnumRequest& request) {
  if (position != request.position) return 1;
  char* copy = static_cast<char*>(allocateCopy(size_t{length} + 1));
  if (copy == nullptr) {
    request.outOfMemory = true;
    return 0;
  }
  std::memcpy(copy, bytes, length);
  copy[length] = 0;
  request.copy = copy;
  return 0;
}

}  // namespace

void walkRecords(RecordArea area, const UsedArea& used, EnumCursor& cursor, RecordVisitor visitor,
                 EnumRequest& request) {
  const uint32_t usedEnd = used.end;
  uint8_t* record = cursor.record;
  // A cursor is trusted only while its address still holds a consistent,
  // whole record: another handle may have moved the records under it.
  std::optional<RecordLengths> lengths;
  if (record != nullptr) lengths = wholeRecord(area, record, usedEnd);
  if (!lengths || !checkWordsAgree(record, *lengths)) {
    record = area.base + layout::kFirstRecord;
    cursor = {record, 0};
    lengths = wholeRecord(area, record, usedEnd);
  }
  // Each record's extent is checked once, before it is visited: the walk
  // stops right after the visitor that ends it, so a listing step by step
  // checks the record at the cursor once per call.
  const auto recordCount = static_cast<uint32_t>(used.words.recordCount);
  for (int32_t position = cursor.index; static_cast<uint32_t>(position) < recordCount; ++position) {
    if (!lengths) return;  // damaged: the records end before the count says
    const int32_t goOn = visitor(record, *lengths, position, request);
    record += lengths->recordSize();
    cursor = {record, cursor.index + 1};
    if (goOn == 0) return;
    lengths = wholeRecord(area, record, usedEnd);
  }
}

int32_t copyKeyAt(const uint8_t* record, RecordLengths lengths, int32_t position, EnumRequest& request) {
  return copyOut(record + layout::kKeyBytes, lengths.key, position, request);
}

int32_t copyValueAt(const uint8_t* record, RecordLengths lengths, int32_t position, EnumRequest& request) {
  return copyOut(record + lengths.valueOffset(), lengths.value, position, request);
}

}  // namespace zelvik
