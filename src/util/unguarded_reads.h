// Reads of shared bytes that a writer of another thread may be changing at
// the same instant: those of a read that takes no lock and keeps what it read
// only when the channel's sequence word says no change began meanwhile, as a
// seqlock's reader does. ThreadSanitizer would report each of them as a race
// with the writer, so the reads made inside an UnguardedReads scope are
// declared to it and ignored. Only those are: every access of the writer and
// every access made outside such a scope stay checked, so that a write made
// outside the lock, or a read under the lock that meets one, still fails the
// thread tests. Outside a ThreadSanitizer build the scope is empty.
//
// A scope should hold the reads of the channel's bytes and the work on what
// they gave (parsing a value, walking records), never a lock or the string
// pool's bookkeeping, whose races stay the sanitizer's to find. A processor
// fault that a guard catches jumps past the scope's end, and the thread then
// reads unchecked until it ends; the ThreadSanitizer build runs only the
// thread tests, which cause no faults.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define ZELVIK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELVIK_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZELVIK_THREAD_SANITIZER
// ThreadSanitizer's runtime defines these: between the two, the thread's
// memory accesses are neither recorded nor checked (its locks still are).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace zelvik {

class UnguardedReads {
 public:
#ifdef ZELVIK_THREAD_SANITIZER
  UnguardedReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
  ~UnguardedReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
  UnguardedReads() = default;
#endif
  UnguardedReads(const UnguardedReads&) = delete;
  UnguardedReads& operator=(const UnguardedReads&) = delete;
};

// How a read reaches the channel's bytes: under the data lock, where every
// access is the sanitizer's to check, or without it, where the sequence word
// decides whether what was read is kept.
enum class Reading { UnderLock, WithoutLock };

// Runs `read` and returns what it gives, inside an UnguardedReads scope when
// it reads without the lock.
template <typename Read>
decltype(auto) readShared(Reading reading, Read&& read) {
  if (reading == Reading::UnderLock) return read();
  [[maybe_unused]] const UnguardedReads scope;
  return read();
}

// memcpy from the channel's bytes into memory of the caller's.
inline void copyShared(void* to, const void* from, size_t bytes, Reading reading) {
  readShared(reading, [&] { std::memcpy(to, from, bytes); });
}

}  // namespace zelvik
