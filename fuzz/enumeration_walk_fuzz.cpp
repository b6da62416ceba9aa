// The positional walk over arbitrary region bytes from an arbitrary cursor:
// an address anywhere near the region, or outside it, with any index, and
// any requested position. The walk reads nothing outside the region, and on
// a whole area walked from no cursor it hands back the key or value at the
// position asked for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/changes/area_repair.h"
#include "store/format/enumeration.h"
#include "store/format/record_header.h"

namespace {

using namespace zelvik;

uint32_t word(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  const size_t taken = size < 4 ? size : 4;
  std::memcpy(&value, data, taken);
  data += taken;
  size -= taken;
  return value;
}

void require(bool condition) {
  if (!condition) std::abort();
}

// The key or value bytes at `position` of a whole area, found by the
// layout alone.
std::string partOf(const uint8_t* record, RecordLengths lengths, bool key) {
  return key ? std::string(reinterpret_cast<const char*>(record + layout::kKeyBytes), lengths.key)
             : std::string(reinterpret_cast<const char*>(record + lengths.valueOffset()), lengths.value);
}

std::string textAt(RecordArea area, int32_t position, bool key) {
  uint32_t offset = layout::kFirstRecord;
  for (int32_t i = 0; i < position; ++i) offset += static_cast<uint32_t>(loadLengths(area.base + offset).recordSize());
  return partOf(area.base + offset, loadLengths(area.base + offset), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = word(data, size);
  const int32_t cursorOffset = static_cast<int32_t>(word(data, size) % 8192) - 4096;
  const int32_t cursorIndex = static_cast<int32_t>(word(data, size));
  const int32_t position = static_cast<int32_t>(word(data, size) % 64) - 2;
  const bool wantKey = control & 1;
  const bool fromNoCursor = control & 2;

  // The region is a heap block of exactly its size, 8 bytes at least.
  std::vector<uint8_t> region(data, data + size);
  region.resize(std::max<size_t>(region.size(), layout::kFirstRecord));
  const RecordArea area{region.data(), static_cast<uint32_t>(region.size())};

  // The address is made as an integer: a stale cursor can point anywhere.
  EnumCursor cursor;
  if (!fromNoCursor) {
    cursor.record = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(area.base) + cursorOffset);
    cursor.index = cursorIndex;
  }
  RecordLengths lengths;
  const uint8_t* record = recordAtPosition(area, readUsedArea(area), cursor, position, lengths);
  if (record != nullptr) {
    require(record >= area.base + layout::kFirstRecord && record + lengths.recordSize() <= area.base + area.regionSize);
  }

  const AreaCheck check = checkArea(area);
  if (fromNoCursor && check.whole() && position >= 0) {
    if (position < check.recordCount) {
      require(record != nullptr && textAt(area, position, wantKey) == partOf(record, lengths, wantKey));
    } else {
      require(record == nullptr);
    }
  }
  return 0;
}
