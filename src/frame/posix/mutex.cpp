// Named mutexes on POSIX: each name is a SharedObject of the mutex kind that
// holds one process-shared, robust, recursive pthread mutex. Robust makes the
// kernel hand a lock whose owner died, thread or process, to the next waiter;
// recursive lets the owning thread lock again. A sequenced mutex's object
// holds, on a cache line of its own, the sequence word of its holders; a
// mutex of one process is a plain recursive pthread mutex on the heap.
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"

namespace zelvik::platform {
namespace {

struct NamedMutex {
  posix::SharedObject object;        // none for a mutex of one process
  pthread_mutex_t* mutex = nullptr;  // in this process's view of the object, or `own`
  std::atomic<uint32_t>* sequence = nullptr;  // a sequenced mutex's word, in the view
  pthread_mutex_t own;               // a mutex of one process
};

// The objects of the two named kinds. The word's own cache line keeps the
// readers that load it from contending with the writers that take the lock.
constexpr uint32_t kSequenceWordAt = 64;
constexpr uint32_t kPlainMutexBytes = sizeof(pthread_mutex_t);
constexpr uint32_t kSequencedMutexBytes = 128;
static_assert(sizeof(pthread_mutex_t) <= kSequenceWordAt, "the mutex lies before the word's line");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "a word shared between processes takes no lock");

// Runs once per object, by its creator, before any other process can reach
// it. PTHREAD_MUTEX_ROBUST is an enumerator in glibc, not a macro, so it is
// used unconditionally: an #ifdef on it would silently build a mutex that is
// not robust. Returns the first error of the pthread calls, or 0.
int initialiseAsShared(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  if (const int error = pthread_mutexattr_init(&attributes); error != 0) return error;
  int error = 0;
  if (shared) error = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (shared && error == 0) error = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (error == 0) error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (error == 0) error = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return error;
}

// The word of new memory reads as zero already: even, no change begun.
int initialiseMutex(uint8_t* memory, uint32_t) {
  return initialiseAsShared(reinterpret_cast<pthread_mutex_t*>(memory), true);
}

int openNamedMutex(const char* name, uint32_t bytes, NamedMutex* named, posix::CreationLockWait wait) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mutex, name, objectName)) return EINVAL;
  const int error = posix::openSharedObject(objectName, bytes, initialiseMutex, &named->object, Backing::whole, wait);
  if (error != 0) return error;
  // An object of another size was made by a build whose mutex has another
  // layout, or one with a sequence word where this has none or the other way
  // round; locking it would corrupt it, or change what it guards behind the
  // back of the readers that watch the word.
  if (named->object.size != bytes) {
    posix::closeSharedObject(&named->object, wait);
    return EINVAL;
  }
  uint8_t* memory = posix::mapSharedObject(named->object);
  if (memory == nullptr) {
    const int mapError = errno;
    posix::closeSharedObject(&named->object, wait);
    return mapError;
  }
  named->mutex = reinterpret_cast<pthread_mutex_t*>(memory);
  if (bytes == kSequencedMutexBytes) named->sequence = reinterpret_cast<std::atomic<uint32_t>*>(memory + kSequenceWordAt);
  return 0;
}

OsHandle openMutexAsAsked(const char* name, uint32_t bytes, OsError* error, posix::CreationLockWait wait) {
  auto* named = new (std::nothrow) NamedMutex;
  const int reason = named == nullptr ? ENOMEM : openNamedMutex(name, bytes, named, wait);
  posix::passOn(reason, error);
  if (reason == 0) return named;
  delete named;
  return nullptr;
}

// A holder keeps a channel's lock for a change of a few hundred
// nanoseconds, far less than a sleep in the kernel and the wake that follows
// it cost, both to the waiter and to the holder, whose every unlock must call
// the kernel while anyone sleeps on the lock. So a waiter first tries for the
// lock itself, each time it sees it free, and between two tries backs off for
// twice as long as before (up to kLongestPause pauses, about 45 us): under
// contention the holder of the moment then takes the lock again and again
// with its caches warm, instead of handing it, and every line the change
// touches, to another processor after each change, and it is not slowed by
// waiters that keep reading the lock's word. Four processes adding to one
// counter so keep about the rate of one; with a waiter that watched and then
// slept, they made a third of it. Only after kTriesBeforeSleeping tries
// (about 2 ms) does a waiter sleep in the kernel, so a holder that stopped or
// died costs each waiter that moment before the kernel takes over and tells
// the next owner of the death. The word is glibc's; elsewhere the waiter asks
// at once.
constexpr int kTriesBeforeSleeping = 48;
constexpr uint32_t kLongestPause = 2048;
// The owner that glibc writes into a robust mutex that can never be had
// again (its PTHREAD_MUTEX_NOTRECOVERABLE).
constexpr int kNotRecoverable = 0x7ffffffe;

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
// The calling thread's id, as a robust mutex names its owner. Asked for only
// when the lock is held: its thread-local would cost the take of a free lock
// a tenth of its time.
int ownThreadId() {
  static thread_local const int self = static_cast<int>(gettid());
  return self;
}
#endif

int takeSoonOrWait(pthread_mutex_t* lock) {
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
  const auto* word = reinterpret_cast<const std::atomic<int>*>(&lock->__data.__lock);
  const auto* owner = reinterpret_cast<const std::atomic<int>*>(&lock->__data.__owner);
  uint32_t pause = 1;
  for (int attempt = 0; attempt < kTriesBeforeSleeping; ++attempt) {
    if (word->load(std::memory_order_acquire) == 0) {
      // A lock that can never be had again looks free, and a try would
      // write this thread into its word before it says so, leaving it held
      // for everyone after: it is left to the lock, which tells. glibc marks
      // its owner before it frees the word.
      if (owner->load(std::memory_order_relaxed) == kNotRecoverable) break;
      const int taken = pthread_mutex_trylock(lock);
      if (taken != EBUSY) return taken;
    } else if (owner->load(std::memory_order_relaxed) == ownThreadId()) {
      break;  // a recursive mutex's owner taking it again does not wait for itself
    }
    for (uint32_t i = 0; i < pause; ++i) __builtin_ia32_pause();
    pause = pause < kLongestPause ? pause * 2 : kLongestPause;
  }
#endif
  return pthread_mutex_lock(lock);
}

}  // namespace

OsHandle openMutex(const char* name, OsError* error) {
  return openMutexAsAsked(name, kPlainMutexBytes, error, posix::CreationLockWait::wait);
}

OsHandle openMutexWithoutWaiting(const char* name, OsError* error) {
  return openMutexAsAsked(name, kPlainMutexBytes, error, posix::CreationLockWait::dontWait);
}

OsHandle openSequencedMutex(const char* name, OsError* error) {
  return openMutexAsAsked(name, kSequencedMutexBytes, error, posix::CreationLockWait::wait);
}

std::atomic<uint32_t>* sequenceWordOf(OsHandle mutex) {
  return mutex == nullptr ? nullptr : static_cast<NamedMutex*>(mutex)->sequence;
}

OsHandle openProcessMutex(OsError* error) {
  auto* named = new (std::nothrow) NamedMutex;
  int reason = named == nullptr ? ENOMEM : initialiseAsShared(&named->own, false);
  posix::passOn(reason, error);
  if (reason != 0) {
    delete named;
    return nullptr;
  }
  named->mutex = &named->own;
  return named;
}

LockOutcome lockMutex(OsHandle mutex) {
  if (mutex == nullptr) return LockOutcome::failed;
  NamedMutex* named = static_cast<NamedMutex*>(mutex);
  pthread_mutex_t* lock = named->mutex;
  // The lock of one process's threads (a handle's pool) is taken plainly:
  // its holders are this process's threads, whose plain take of a free
  // private mutex glibc makes faster than a try.
  switch (lock == &named->own ? pthread_mutex_lock(lock) : takeSoonOrWait(lock)) {
    case 0: return LockOutcome::acquired;
    case EOWNERDEAD:
      // The previous owner died holding the lock, which is now this thread's.
      // It is marked consistent at once: a robust mutex unlocked without that
      // becomes unusable for good. Should this owner die too before it has
      // put right what the dead one left, the next owner is told the same.
      pthread_mutex_consistent(lock);
      return LockOutcome::ownerDied;
    default:
      // ENOTRECOVERABLE: an owner before gave the lock back without marking
      // it consistent, and no one can own it again.
      return LockOutcome::failed;
  }
}

// Unlocking a mutex the thread does not own fails and changes nothing.
void unlockMutex(OsHandle mutex) { pthread_mutex_unlock(static_cast<NamedMutex*>(mutex)->mutex); }

// The calling thread must not hold the mutex through this handle: the view
// that its robust-lock list points into goes away.
void closeMutex(OsHandle mutex) {
  if (mutex == nullptr) return;
  auto* named = static_cast<NamedMutex*>(mutex);
  if (named->mutex == &named->own) {
    pthread_mutex_destroy(&named->own);
    delete named;
    return;
  }
  posix::unmapSharedObject(reinterpret_cast<uint8_t*>(named->mutex), named->object.size);
  posix::closeSharedObject(&named->object);
  delete named;
}

}  // namespace zelvik::platform
