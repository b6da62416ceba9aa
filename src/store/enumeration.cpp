#include "store/enumeration.h"

#include <cstring>

#include "frame/intervention.h"
#include "store/record_header.h"

namespace zelvik {
namespace {

// The size of the record at `record` when it lies wholly inside the used
// area, else 0.
uint64_t wholeRecordSize(RecordArea area, const uint8_t* record, uint32_t usedEnd) {
  // Compared as integers: a stale cursor need not point into the area at all.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(area.base);
  if (offset < layout::kFirstRecord || offset >= usedEnd) return 0;
  const auto lengths = wholeRecordAt(area, static_cast<uint32_t>(offset), usedEnd);
  return lengths ? lengths->recordSize() : 0;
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

void walkRecords(RecordArea area, EnumCursor& cursor, RecordVisitor visitor, EnumRequest& request) {
  const uint32_t usedEnd = usedAreaEnd(area);
  uint8_t* record = cursor.record;
  // A cursor is trusted only while its address still holds a consistent,
  // whole record: another handle may have moved the records under it.
  uint64_t size = record == nullptr ? 0 : wholeRecordSize(area, record, usedEnd);
  if (size == 0 || !checkWordsAgree(record)) {
    record = area.base + layout::kFirstRecord;
    cursor = {record, 0};
    size = wholeRecordSize(area, record, usedEnd);
  }
  // Each record's extent is checked once, before it is visited: the walk
  // stops right after the visitor that ends it, so a listing step by step
  // checks the record at the cursor once per call.
  const uint32_t recordCount = static_cast<uint32_t>(loadRecordCount(area.base));
  for (int32_t position = cursor.index; static_cast<uint32_t>(position) < recordCount; ++position) {
    if (size == 0) return;  // damaged: the records end before the count says
    const int32_t goOn = visitor(record, position, request);
    record += size;
    cursor = {record, cursor.index + 1};
    if (goOn == 0) return;
    size = wholeRecordSize(area, record, usedEnd);
  }
}

int32_t copyKeyAt(const uint8_t* record, int32_t position, EnumRequest& request) {
  return copyOut(record + layout::kKeyBytes, loadLengths(record).key, position, request);
}

int32_t copyValueAt(const uint8_t* record, int32_t position, EnumRequest& request) {
  const RecordLengths lengths = loadLengths(record);
  return copyOut(record + lengths.valueOffset(), lengths.value, position, request);
}

}  // namespace zelvik
