// A cursor of a handle (store/record_area.h's EnumCursor) as the handle's
// threads share it. A read that takes no data lock walks from it and puts it
// back while a writer on another thread of the handle may move it, so the
// cursor is one word: the record's offset in the area and its position,
// loaded and stored whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "store/changes/record_writer.h"

namespace zelvik {

class SharedCursor {
 public:
  EnumCursor load(RecordArea area) const { return unpack(area, word_.load(std::memory_order_relaxed)); }
  void store(RecordArea area, EnumCursor cursor) { word_.store(pack(area, cursor), std::memory_order_relaxed); }
  // Puts `desired` in place of `expected`, the cursor as it was loaded, unless
  // another thread has moved it since: that thread's cursor is as good.
  void replace(RecordArea area, EnumCursor expected, EnumCursor desired) {
    uint64_t word = pack(area, expected);
    word_.compare_exchange_strong(word, pack(area, desired), std::memory_order_relaxed);
  }

 private:
  // The offset in the high half (0 for a cursor that addresses nothing), the
  // position in the low half.
  static uint64_t pack(RecordArea area, EnumCursor cursor) {
    const uint64_t offset = cursor.record == nullptr ? 0 : static_cast<uint32_t>(cursor.record - area.base);
    return offset << 32 | static_cast<uint32_t>(cursor.index);
  }
  static EnumCursor unpack(RecordArea area, uint64_t word) {
    const auto offset = static_cast<uint32_t>(word >> 32);
    return {offset == 0 ? nullptr : area.base + offset, static_cast<int32_t>(static_cast<uint32_t>(word))};
  }

  std::atomic<uint64_t> word_{pack({}, EnumCursor{})};
};

}  // namespace zelvik
