// What the library sets up when a process loads it, and the per-process state
// that comes into being then.
#pragma once

#include "frame/named_lock.h"
#include "frame/platform.h"

namespace zelvik {

// The name of the registry lock, one for every process of the session (of
// the user, on POSIX).
constexpr const char* kRegistryLockName = "zelvik_channels_mutex";

// The process's registry lock; it holds no kernel object when the platform
// could not create or open it, in which case every registry operation fails
// cleanly instead of running unguarded.
NamedLock& registryLock();

// Runs once when a process loads the library, before any export can be
// called: the DLL entry point on Windows, a constructor on POSIX, or a test
// program's main when the library is linked in statically. Never fails and
// never waits on another process: the registry lock is opened here when that
// needs no wait, and otherwise by the first call that needs it.
void attachProcess();

// Unloading releases no channel: handles a process never closed keep their
// channels registered in every other process. Only the fault handler goes,
// since it lives in the library's code.
inline void detachProcess() { platform::uninstallFaultHandler(); }

}  // namespace zelvik
