// A named mutex (platform.h) as a lock whose contracts the compiler checks
// (thread_annotations.h), the keeper that puts right what a lock guards when
// it changes hands, and the scoped holder that takes one.
//
// A NamedLock is taken in one of two ways:
// - LockHold, for code outside a fault guard: it holds the lock for its
//   scope and releases it on every path out;
// - fault::takeLock and fault::releaseLock (fault/fault_guard.h), for work
//   inside a fault guard and code that guarded work calls, since a fault
//   leaves the work by a jump that runs no destructor.
// Either way the lock may not be had (the platform says the wait failed), and
// the analysis sees the lock held only on the branch where the take says it
// was: nothing that the lock guards is touched after a failed take.
#pragma once

#include "frame/platform.h"
#include "frame/thread_annotations.h"

namespace zelvik {

// When a lock's keeper is called on to put right what the lock guards.
enum class LockEvent {
  taken,          // the lock was taken from a live owner, or from none
  takenFromDead,  // the lock was taken from an owner that died holding it
  workCutShort,   // a fault or a C++ exception ends guarded work that holds the lock; the release follows
};

// What the owner of the state behind a lock does at those moments: a plain
// function and its context, since the fault path calls it after a jump. The
// data lock's keeper completes a change that a writer had begun; a lock
// without a keeper guards nothing that needs it.
struct LockKeeper {
  void (*settle)(void* context, LockEvent event) = nullptr;
  void* context = nullptr;

  void operator()(LockEvent event) const {
    if (settle != nullptr) settle(context, event);
  }
};

class CAPABILITY("mutex") NamedLock {
 public:
  NamedLock() = default;
  explicit NamedLock(platform::OsHandle mutex, LockKeeper keeper = {}) : mutex_(mutex), keeper_(keeper) {}

  // The kernel object, for opening and closing and for the two ways of
  // taking the lock; null when the platform could not open it.
  platform::OsHandle osHandle() const { return mutex_; }
  const LockKeeper& keeper() const { return keeper_; }

 private:
  platform::OsHandle mutex_ = nullptr;
  LockKeeper keeper_;
};

// What both ways of taking a lock do once the platform's wait returned with
// the lock, before the caller's work: the keeper puts right what the outcome
// calls for.
inline void settleTaken(const LockKeeper& keeper, platform::LockOutcome outcome) {
  if (outcome == platform::LockOutcome::acquired) keeper(LockEvent::taken);
  if (outcome == platform::LockOutcome::ownerDied) keeper(LockEvent::takenFromDead);
}

// Holds `lock` for the lifetime of a scope, when it could be had. Not for use
// inside a fault guard, whose jump would skip the destructor. Use:
//
//   LockHold hold(handle.dataLock);
//   if (!hold.held()) return ...;  // the wait failed: CACHE_SYSTEM_ERROR
//   ...                            // the lock is held here
class SCOPED_CAPABILITY LockHold {
 public:
  explicit LockHold(NamedLock& lock) EXCLUDES(lock)
      : mutex_(lock.osHandle()), outcome_(platform::lockMutex(mutex_)) {
    settleTaken(lock.keeper(), outcome_);
  }
  ~LockHold() RELEASE() {
    if (outcome_ != platform::LockOutcome::failed) platform::unlockMutex(mutex_);
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  // Whether the lock is held; asked once, straight after the construction.
  bool held() TRY_ACQUIRE(true) { return outcome_ != platform::LockOutcome::failed; }
  // How it was taken, for a holder that puts right what a dead owner left.
  platform::LockOutcome outcome() const { return outcome_; }

 private:
  platform::OsHandle mutex_;
  platform::LockOutcome outcome_;
};

}  // namespace zelvik
