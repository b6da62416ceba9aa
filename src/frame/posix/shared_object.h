// Named POSIX shared memory objects that vanish with their last holder: files
// of the user's object directory (object_directories.h) on the shared memory
// file system.
//
// A POSIX object outlives its users, so each one keeps track of who holds it:
// every open holds a shared flock on its own descriptor, which the kernel
// drops when the descriptor closes, also when the process dies. A close that
// can upgrade to an exclusive lock is the last holder and removes the name;
// an open that finds an object nobody holds (its holders all died) removes it
// and creates it anew. Every open and close runs under the name's creation
// lock. Who may call: any thread; one SharedObject is closed once.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "frame/platform.h"
#include "frame/posix/object_name.h"

namespace zelvik::platform::posix {

struct SharedObject {
  int descriptor = -1;
  uint32_t size = 0;  // fixed by the first creator
  char name[kObjectNameBytes] = {};
};

// Whether an open or a close waits for the name's creation lock while
// another process holds it, or goes on at once: the library's load and
// unload must never wait on another process, which may be stopped.
enum class CreationLockWait { wait, dontWait };

// Fills new memory before any other process can see it. Returns 0, or the
// errno value that says why it could not, which makes the open fail with it.
using Initialiser = int (*)(uint8_t* memory, uint32_t size);

// Creates the object `objectName` with `bytes` zero bytes, run through
// `initialise` when that is given, or joins the object of that name as it
// stands. A new object's memory is set aside whole when `backing` says so,
// else left to reserveBytes. Returns 0, or the errno value that says why the
// platform refused (EACCES for an object of another user; with `dontWait`,
// EWOULDBLOCK when another process holds the creation lock); `object` is
// then left unused.
int openSharedObject(const char* objectName, uint32_t bytes, Initialiser initialise, SharedObject* object,
                     Backing backing = Backing::whole, CreationLockWait wait = CreationLockWait::wait);

// Sets aside the object's first `bytes` (up to its size), so that a full
// tmpfs refuses this call (ENOSPC) instead of killing a later writer with
// SIGBUS; memory set aside reads as zero and what was written stays. Returns 0
// or the error.
int reserveBytes(const SharedObject& object, uint32_t bytes);

// Gives up this holder's part; the last holder removes the object's name.
// With `dontWait` a close that finds the creation lock held gives up its
// part without removing the name, which the next open or load then clears
// if it was the last.
void closeSharedObject(SharedObject* object, CreationLockWait wait = CreationLockWait::wait);

// Removes every object of the user that nobody holds any more, left behind
// by processes that all died without closing, and the lock files of names
// that have no object; each under its name's creation lock.
void sweepUnheldObjects();

// What lookAtSharedObject found under a name, and which file the object is,
// for the kernel's list of the locks on it.
struct ObjectLook {
  bool exists = false;
  bool held = false;  // some descriptor, in any process, holds its shared flock
  dev_t device = 0;
  ino_t inode = 0;
};

// What a look may do with the object's memory, mapped read and write for
// the time of one call; nothing when `visit` is null.
struct MemoryVisit {
  void (*visit)(uint8_t* memory, uint32_t size, void* context) = nullptr;
  void* context = nullptr;
};

// Looks at the object `objectName` under its creation lock, so that no open
// or close runs meanwhile, and without becoming one of its holders; an
// object that exists is shown to `memory`. Returns 0, or the errno value
// that says why it cannot (EACCES for an object of another user; with
// `dontWait`, EWOULDBLOCK when another process holds the creation lock).
int lookAtSharedObject(const char* objectName, ObjectLook* look, CreationLockWait wait = CreationLockWait::wait,
                       MemoryVisit memory = {});

// Writes `reason`, an errno value or 0, into the `error` that a caller of the
// seam gave, when it gave one.
inline void passOn(int reason, OsError* error) {
  if (error != nullptr) *error = static_cast<OsError>(reason);
}

// Maps the whole object read and write; null, with errno saying why, when it
// cannot.
uint8_t* mapSharedObject(const SharedObject& object);
void unmapSharedObject(uint8_t* memory, uint32_t size);

}  // namespace zelvik::platform::posix
