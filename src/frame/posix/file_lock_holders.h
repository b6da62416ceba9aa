// The processes that hold flocks on a file, from the kernel's list of file
// locks. Who may call: any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zelvik::platform::posix {

// Calls `visit` with the id of the process of each flock that is held on
// the file (device, inode), in the kernel's order; a process that holds it
// through several descriptors comes once for each, and waiters not at all.
// False when the list cannot be read.
bool forEachFileLockHolder(dev_t device, ino_t inode, void (*visit)(uint32_t process, void* context),
                           void* context);

}  // namespace zelvik::platform::posix
