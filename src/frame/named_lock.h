// A named mutex (platform.h) as a lock whose contracts the compiler checks
// (thread_annotations.h), and the scoped holder that takes one.
//
// A NamedLock is taken in one of two ways:
// - LockHold, for code outside a fault guard: it holds the lock for its
//   scope and releases it on every path out;
// - fault::takeLock and fault::releaseLock (fault/fault_guard.h), for work
//   inside a fault guard and code that guarded work calls, since a fault
//   leaves the work by a jump that runs no destructor.
#pragma once

#include "frame/platform.h"
#include "frame/thread_annotations.h"

namespace zelvik {

class CAPABILITY("mutex") NamedLock {
 public:
  NamedLock() = default;
  explicit NamedLock(platform::OsHandle mutex) : mutex_(mutex) {}

  // The kernel object, for opening and closing and for the two ways of
  // taking the lock; null when the platform could not open it.
  platform::OsHandle osHandle() const { return mutex_; }

 private:
  platform::OsHandle mutex_ = nullptr;
};

// Holds `lock` for the lifetime of a scope. Not for use inside a fault guard,
// whose jump would skip the destructor. A lock that the platform could not
// open is not taken: the registry lock is the one that may be missing, and
// the registry then hands out no table (a channel handle always has its
// locks).
class SCOPED_CAPABILITY LockHold {
 public:
  explicit LockHold(NamedLock& lock) ACQUIRE(lock) : mutex_(lock.osHandle()) {
    if (mutex_ != nullptr) platform::lockMutex(mutex_);
  }
  ~LockHold() RELEASE() {
    if (mutex_ != nullptr) platform::unlockMutex(mutex_);
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  platform::OsHandle mutex_;
};

}  // namespace zelvik
