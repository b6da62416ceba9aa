// A channel's sequence word (POSIX; it lives beside the data lock): odd for
// the span in which a writer, holding the data lock, writes the record area
// or the index, even outside it. A read that takes no lock notes the word,
// reads, and keeps what it read only when the word was even and is still the
// same (operations/unlocked_read.h). The span is kept as short as the change
// allows: it opens once the journal holds the whole change, just before the
// first write that readers can see, so that readers seldom meet it.
//
// A writer that dies inside its span leaves the word odd; the next owner of
// the data lock puts the area and the index right and then closes the span
// (channels/change_journal.cpp). Both are plain functions, since changes run
// inside fault guards, whose jump skips destructors. A null word (Windows,
// or a test's area without one) is no word.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvik::sequence {

// Makes the word odd (it stays odd when a writer that died left it so) and
// orders every write that follows after that store, for any reader that
// sees one of them.
inline void open(std::atomic<uint32_t>* word) {
  if (word == nullptr) return;
  const uint32_t now = word->load(std::memory_order_relaxed);
  if ((now & 1) == 0) word->store(now + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

// Makes the word even again, after every write of the span.
inline void close(std::atomic<uint32_t>* word) {
  if (word == nullptr) return;
  const uint32_t now = word->load(std::memory_order_relaxed);
  word->store((now | 1) + 1, std::memory_order_release);
}

}  // namespace zelvik::sequence
