#include "frame/posix/file_lock_holders.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

namespace zelvik::platform::posix {

// The lines of /proc/locks read "1: FLOCK  ADVISORY  READ  4242 00:1f:357712
// 0 EOF"; those of waiters ("1: -> FLOCK ...") hold nothing yet.
bool forEachFileLockHolder(dev_t device, ino_t inode, void (*visit)(uint32_t process, void* context),
                           void* context) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], arrow[4];
    unsigned process, deviceMajor, deviceMinor;
    unsigned long lockedInode;
    if (std::sscanf(line, "%*d: %3s", arrow) == 1 && std::strcmp(arrow, "->") == 0) continue;
    if (std::sscanf(line, "%*d: %15s %*s %*s %u %x:%x:%lu", kind, &process, &deviceMajor, &deviceMinor,
                    &lockedInode) != 5)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && deviceMajor == major(device) && deviceMinor == minor(device) &&
        lockedInode == inode)
      visit(process, context);
  }
  std::fclose(locks);
  return true;
}

}  // namespace zelvik::platform::posix
