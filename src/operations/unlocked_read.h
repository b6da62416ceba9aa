// Reads of a channel that take no lock, where the channel's data lock has a
// sequence word (store/sequence_word.h): a read keeps what it saw only when
// the word was even before it and still holds the same value after it, so
// that no writer changed a byte of the area or the index in between. Such a
// read may see any bytes at all while it runs: the primitives it uses read
// every header word and every length once and check it against the region
// before use, so it never reads outside the area or the index, never loops
// without bound, and confirms a length before it sets aside room for what it
// copies (a length read in the middle of a change can be anything).
//
// The reads racing with writers are the point of this file: each attempt
// makes them inside an UnguardedReads scope (util/unguarded_reads.h), which
// declares them to ThreadSanitizer, and nothing else of the attempt there.
#pragma once

#include <atomic>
#include <cstdint>

#include "channels/channel_handle.h"

namespace zelvik {

// One try's view of the sequence word.
class SequenceCheck {
 public:
  explicit SequenceCheck(const std::atomic<uint32_t>& word) : word_(word), start_(word.load(std::memory_order_acquire)) {}
  // Whether a writer was inside its change when the try began.
  bool writerInside() const { return (start_ & 1) != 0; }
  // Whether no writer has begun a change since the try began: every byte
  // read so far is as some moment between two changes left it.
  bool unchanged() const {
    std::atomic_thread_fence(std::memory_order_acquire);
    return word_.load(std::memory_order_relaxed) == start_;
  }

 private:
  const std::atomic<uint32_t>& word_;
  uint32_t start_;
};

// The tries a read makes before it waits for the data lock instead: enough
// to ride out a writer's change of a few hundred nanoseconds, few enough
// that a read facing a steady stream of changes, or a writer that died
// inside one (whose recovery only the lock brings), soon takes the lock.
constexpr int kUnlockedTries = 4;

// Waits a moment for the writer inside its change to finish it.
void pauseForWriter(const std::atomic<uint32_t>& word);

// Runs `attempt(check)` on the channel without the data lock, up to
// kUnlockedTries times, until it answers. `attempt` writes its answer where
// its caller wants it and returns true only once check.unchanged() has said
// so after its last read; it returns false to be tried again. It may ask
// check.unchanged() on the way too (before it sets aside room for a length
// it read, say), and gives back anything it set aside for an answer it
// withdraws. False, for the caller to take the lock, when the channel has no
// sequence word or every try was spoilt. (The answer goes through the
// caller's memory rather than a returned optional, which would cost a round
// trip of its flag through memory on every read.)
template <typename Attempt>
[[gnu::noinline]] bool tryWithoutLock(ChannelHandle& handle, Attempt&& attempt) {
  if (handle.sequence == nullptr) return false;
  for (int tries = 0; tries < kUnlockedTries; ++tries) {
    SequenceCheck check(*handle.sequence);
    if (check.writerInside()) {
      pauseForWriter(*handle.sequence);
      continue;
    }
    if (attempt(check)) return true;
  }
  return false;
}

}  // namespace zelvik
