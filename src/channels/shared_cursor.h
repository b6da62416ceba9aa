// A cursor of a handle (store/format/enumeration.h's EnumCursor) as the
// handle's threads share it. A read that takes no data lock walks from it and
// puts it back while a writer on another thread of the handle may move it,
// so the cursor is loaded and stored whole: its three words (the record's
// offset in the area, its position, and the count of moves it was set under)
// sit behind a version that a writer makes odd while it writes them, and a
// reader keeps what it read only when the version was even and unchanged
// around its reads. A writer takes the version by a compare-and-swap, so two
// threads never write the words at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "store/format/enumeration.h"

namespace zelvik {

class SharedCursor {
 public:
  EnumCursor load(RecordArea area) const {
    for (;;) {
      const uint32_t version = version_.load(std::memory_order_acquire);
      if ((version & 1) != 0) continue;
      const uint32_t offset = offset_.load(std::memory_order_relaxed);
      const int32_t index = index_.load(std::memory_order_relaxed);
      const uint32_t moves = moves_.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version_.load(std::memory_order_relaxed) == version) {
        return {offset == 0 ? nullptr : area.base + offset, index, moves};
      }
    }
  }

  void store(RecordArea area, EnumCursor cursor) {
    uint32_t version = version_.load(std::memory_order_relaxed);
    while ((version & 1) != 0 || !version_.compare_exchange_weak(version, version + 1, std::memory_order_acquire)) {
      version = version_.load(std::memory_order_relaxed);
    }
    write(area, cursor, version);
  }

  // Puts `desired` in place of `expected`, the cursor as it was loaded, unless
  // another thread has moved it since (or is moving it): that thread's
  // cursor is as good.
  void replace(RecordArea area, EnumCursor expected, EnumCursor desired) {
    uint32_t version = version_.load(std::memory_order_relaxed);
    if ((version & 1) != 0 || !version_.compare_exchange_strong(version, version + 1, std::memory_order_acquire)) {
      return;
    }
    const bool unchanged = offset_.load(std::memory_order_relaxed) == offsetOf(area, expected) &&
                           index_.load(std::memory_order_relaxed) == expected.index &&
                           moves_.load(std::memory_order_relaxed) == expected.moves;
    if (unchanged) {
      write(area, desired, version);
    } else {
      version_.store(version + 2, std::memory_order_release);
    }
  }

 private:
  // 0 for a cursor that addresses nothing.
  static uint32_t offsetOf(RecordArea area, EnumCursor cursor) {
    return cursor.record == nullptr ? 0 : static_cast<uint32_t>(cursor.record - area.base);
  }

  // Writes the words under the odd version `version + 1` taken by the caller
  // and makes it even again.
  void write(RecordArea area, EnumCursor cursor, uint32_t version) {
    // The odd version before any word, for a reader that sees one of them.
    std::atomic_thread_fence(std::memory_order_release);
    offset_.store(offsetOf(area, cursor), std::memory_order_relaxed);
    index_.store(cursor.index, std::memory_order_relaxed);
    moves_.store(cursor.moves, std::memory_order_relaxed);
    version_.store(version + 2, std::memory_order_release);
  }

  std::atomic<uint32_t> version_{0};
  std::atomic<uint32_t> offset_{0};
  std::atomic<int32_t> index_{-1};
  std::atomic<uint32_t> moves_{0};
};

}  // namespace zelvik
