#include "fault/fault_guard.h"

#include "fault/fault_report.h"

namespace zelvik::fault {
namespace {

// Every guarded call and every lock reads the thread's innermost guard. In a
// shared library on ELF the default model looks a thread variable up through
// a call into the loader each time; the initial-exec model reads it at a fixed
// offset from the thread pointer, from the library's small static TLS share.
#if defined(__ELF__)
#define ZELVIK_FAST_THREAD_LOCAL __attribute__((tls_model("initial-exec"))) thread_local
#else
#define ZELVIK_FAST_THREAD_LOCAL thread_local
#endif

// The thread's innermost guard, linked to the ones around it. The platform
// keeps the matching chain of captures; both are pushed and popped together.
ZELVIK_FAST_THREAD_LOCAL detail::GuardFrame* innermostGuard = nullptr;

// Keeps the bookkeeping stores where they stand: a guarded load that faults
// must find every store before it done, and a record that is written and
// soon forgotten must not be optimised away.
inline void keepOrder() { asm volatile("" ::: "memory"); }

// The fault path's release, innermost lock first, each after its keeper has
// put right what the cut work left: which locks these are is known only at
// run time, from the frame, and they are kernel objects rather than the locks
// the analysis follows, so there is nothing here for it to check.
void releaseHeldLocks(detail::GuardFrame& frame) {
  while (frame.heldCount > 0) {
    --frame.heldCount;
    const detail::HeldLock& held = frame.held[frame.heldCount];
    held.keeper(LockEvent::workCutShort);
    platform::unlockMutex(held.mutex);
  }
}

// Removes the innermost record of `mutex` from the guards of the thread, if
// any has one (a lock taken outside every guard has none).
void forgetInnermostRecord(platform::OsHandle mutex) {
  for (detail::GuardFrame* frame = innermostGuard; frame != nullptr; frame = frame->outer) {
    for (int i = frame->heldCount - 1; i >= 0; --i) {
      if (frame->held[i].mutex != mutex) continue;
      for (int j = i + 1; j < frame->heldCount; ++j) frame->held[j - 1] = frame->held[j];
      --frame->heldCount;
      return;
    }
  }
}

}  // namespace

// The analysis cannot follow these two bodies, and need not: they turn the
// lock into the kernel object that the guard's frame records, which is no
// lock it knows of. Their callers are checked against what the declarations
// say, that takeLock returns holding the lock and releaseLock releases it.
//
// The lock is recorded before its keeper runs: should the keeper fault, the
// fault path releases the lock (and should the keeper fault again there, the
// process ends, which hands the lock on as its owner's death does) rather
// than leave it held by a thread that has gone on.
bool takeLock(NamedLock& lock) NO_THREAD_SAFETY_ANALYSIS {
  const detail::HeldLock held{lock.osHandle(), lock.keeper()};
  const platform::LockOutcome outcome = platform::lockMutex(held.mutex);
  if (outcome == platform::LockOutcome::failed) return false;
  detail::GuardFrame* frame = innermostGuard;
  // A full frame cannot happen with the library's own lock depth; the lock
  // is then simply not released by a fault.
  if (frame != nullptr && frame->heldCount < detail::kMostHeldLocks) {
    frame->held[frame->heldCount] = held;
    keepOrder();
    ++frame->heldCount;
    keepOrder();
  }
  settleTaken(held.keeper, outcome);
  return true;
}

void releaseLock(NamedLock& lock) NO_THREAD_SAFETY_ANALYSIS {
  platform::OsHandle mutex = lock.osHandle();
  forgetInnermostRecord(mutex);
  keepOrder();
  platform::unlockMutex(mutex);
}

namespace detail {

void enterGuard(GuardFrame& frame) {
  frame.outer = innermostGuard;
  innermostGuard = &frame;
  keepOrder();
  platform::enterFaultCapture(&frame.capture);
}

void leaveGuard(GuardFrame& frame) {
  platform::leaveFaultCapture(&frame.capture);
  keepOrder();
  innermostGuard = frame.outer;
}

void endGuardAfterFault(GuardFrame& frame, const char* exportName) {
  // The platform has left the capture already, before the jump.
  releaseHeldLocks(frame);
  innermostGuard = frame.outer;
  writeFaultReport(exportName, CMyException{frame.capture.record.code, frame.capture.record});
}

void endGuardAfterException(GuardFrame& frame) {
  releaseHeldLocks(frame);
  leaveGuard(frame);
}

}  // namespace detail
}  // namespace zelvik::fault
