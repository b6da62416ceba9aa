// Per-name creation locks. Whoever creates, joins or removes a named object
// holds the lock of its name throughout, so that a last close which removes a
// name and an open of the same name never interleave. The lock is an
// exclusive flock on a file of that name in the user's lock directory
// (object_directories.h), which is closed to everyone else; the kernel drops
// it when its holder dies. Who may call: any thread.
#pragma once

#include <sys/stat.h>

namespace zelvik::platform::posix {

// Waits for the lock of `objectName` and puts the descriptor that holds it
// into `lock`. Returns 0, or the errno value that says why the lock
// directory or file cannot be had; `lock` is then left alone.
int lockName(const char* objectName, int* lock);

// The same without waiting: EWOULDBLOCK when another holds the lock now.
int tryLockName(const char* objectName, int* lock);

// Gives the lock back. With `removeFile` the lock file goes too: pass it once
// no object of that name is left, so that names no longer in use leave nothing
// behind.
void unlockName(int lock, const char* objectName, bool removeFile);

// Looks at the lock file of `objectName` without following a link; false
// when there is none.
bool statLockFile(const char* objectName, struct stat* status);

// Calls `visit` with every object name that has a lock file. Every object
// has one from its creation to its removal, so these are all the user's
// objects (and names whose objects are gone).
void forEachLockedName(void (*visit)(const char* objectName));

}  // namespace zelvik::platform::posix
