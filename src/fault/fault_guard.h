// The fault guard: the scope that the guarded exports (cacheSetA, cacheCount,
// cacheKeyA, cacheValueA, cacheKeyW) put around their work, so that a
// processor fault inside it (a pointer that is no live handle, a damaged
// record area) is reported in the fault log instead of ending the host.
//
// Use:
//
//   return fault::runGuarded("cacheCount", kAfterFault, [&] {
//     if (!fault::takeLock(handle->dataLock)) return CACHE_SYSTEM_ERROR;
//     const int32_t count = ...;           // may fault
//     fault::releaseLock(handle->dataLock);
//     return count;
//   });
//
// Contract:
// - runGuarded returns what the work returned, or `afterFault` when a fault
//   or a C++ exception ended the work early. No exception leaves it.
// - After a fault the locks that the work took with takeLock and had not
//   released are released, each once its keeper has put right what the cut
//   work left (frame/named_lock.h), then the fault is reported once
//   (fault_report.h) under `exportName`, and runGuarded returns. Neither last
//   error is touched. A C++ exception releases them the same way and writes
//   no report.
// - Guards nest, per thread: a fault is caught by the innermost guard, which
//   releases only the locks taken under it; the outer work carries on with
//   the inner result. The thread's previous guard is back on every path out.
// - A fault on a thread with no guard goes on to the host's own handling.
//
// Rules for the work, since a fault leaves it by a jump that runs no
// destructor: nothing with a destructor may live inside it (no std::string,
// no LockHold; plain records and malloc'd memory only), and every lock it
// takes goes through takeLock/releaseLock, which the fault path can see.
// takeLock and releaseLock work outside a guard too, as a plain lock and
// unlock, so code such as poolAdd uses them wherever it runs. The compiler
// checks them as it checks LockHold (frame/named_lock.h): a lock taken is
// released on every path through the work that the analysis can see.
//
// Every function here may be called from any thread; guards on different
// threads are independent.
#pragma once

#include <csetjmp>

#include "frame/named_lock.h"
#include "frame/platform.h"

namespace zelvik::fault {

// Takes `lock` (waiting without limit) and, under a guard, records it in the
// innermost guard so that a fault releases it. False when the wait failed:
// the lock is not held and nothing is recorded.
bool takeLock(NamedLock& lock) TRY_ACQUIRE(true, lock);
// Forgets the innermost record of `lock` and releases it.
void releaseLock(NamedLock& lock) RELEASE(lock);

namespace detail {

// The locks one guard holds for its work; a recursive take counts twice.
constexpr int kMostHeldLocks = 8;

// A lock that guarded work holds: its kernel object and its keeper, read
// when the lock was taken, so that the fault path settles and releases it
// without reading the NamedLock again: that lives in the handle, which may
// be the very memory that faulted.
struct HeldLock {
  platform::OsHandle mutex;
  LockKeeper keeper;
};

// One guard's bookkeeping, on the stack of runGuarded for as long as the work
// runs. A plain record: the fault path reaches it after a jump.
struct GuardFrame {
  platform::FaultCapture capture;
  GuardFrame* outer = nullptr;
  int heldCount = 0;
  HeldLock held[kMostHeldLocks];  // the first heldCount are in use
};

void enterGuard(GuardFrame& frame);
void leaveGuard(GuardFrame& frame);
// The fault path: releases the frame's locks, puts the outer guard back and
// writes the report.
void endGuardAfterFault(GuardFrame& frame, const char* exportName);
// The path of a C++ exception out of the work: the same without a report.
void endGuardAfterException(GuardFrame& frame);

// The guard proper. setjmp is here, in a function that stays on the stack
// for as long as the work runs; nothing of this function's own changes
// between the setjmp and the jump back (the frame lives in the caller), so
// the fault path reads no indeterminate local.
template <typename Work>
bool runInFrame(GuardFrame& frame, const char* exportName, Work& work) {
  if (setjmp(frame.capture.resume) != 0) {
    endGuardAfterFault(frame, exportName);
    return false;
  }
  enterGuard(frame);
  asm volatile("" ::: "memory");
  try {
    work();
  } catch (...) {
    endGuardAfterException(frame);
    return false;
  }
  asm volatile("" ::: "memory");
  leaveGuard(frame);
  return true;
}

}  // namespace detail

// Runs `work` (a callable returning Result) under a guard named `exportName`
// and returns its result, or `afterFault` if it did not finish.
template <typename Result, typename Work>
Result runGuarded(const char* exportName, Result afterFault, Work work) {
  Result result = afterFault;
  detail::GuardFrame frame;
  auto keepResult = [&] { result = work(); };
  return detail::runInFrame(frame, exportName, keepResult) ? result : afterFault;
}

}  // namespace zelvik::fault
