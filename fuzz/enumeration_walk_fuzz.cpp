// The positional walk over arbitrary region bytes, read as a packed or a
// spaced area (holes and all) as the control word says, from an arbitrary
// cursor: an address anywhere near the region, or outside it, with any
// index, set under the area's count of moves or another, and any requested
// position. The walk reads nothing outside the region and hands back no
// hole, and on a whole area walked from no cursor it hands back the key or
// value at the position asked for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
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
  RecordWalk walk(area, readUsedArea(area));
  std::optional<AreaEntry> record = walk.nextRecord();
  for (int32_t i = 0; i < position; ++i) record = walk.nextRecord();
  require(record.has_value());
  return partOf(record->bytes, record->lengths, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = word(data, size);
  const int32_t cursorOffset = static_cast<int32_t>(word(data, size) % 8192) - 4096;
  const int32_t cursorIndex = static_cast<int32_t>(word(data, size));
  const int32_t position = static_cast<int32_t>(word(data, size) % 64) - 2;
  const bool wantKey = control & 1;
  const bool fromNoCursor = control & 2;
  const AreaFormat format = control & 4 ? AreaFormat::spaced : AreaFormat::packed;
  const bool staleMoves = control & 8;

  // The region is a heap block of exactly its size, the area header at least.
  std::vector<uint8_t> region(data, data + size);
  region.resize(std::max<size_t>(region.size(), firstRecordOf(format)));
  const RecordArea area{region.data(), static_cast<uint32_t>(region.size()), format};
  const UsedArea used = readUsedArea(area);

  // The address is made as an integer: a stale cursor can point anywhere.
  EnumCursor cursor;
  if (!fromNoCursor) {
    cursor.record = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(area.base) + cursorOffset);
    cursor.index = cursorIndex;
    cursor.moves = staleMoves ? used.moves + 1 : used.moves;
  }
  RecordLengths lengths;
  const uint8_t* record = recordAtPosition(area, used, cursor, position, lengths);
  if (record != nullptr) {
    require(record >= area.base + firstRecordOf(area) && record + lengths.recordSize() <= area.base + area.regionSize);
    require(format == AreaFormat::packed || !isHole(record, lengths));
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
