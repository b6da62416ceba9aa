// Named shared memory seen from outside on POSIX: the objects are files in
// the user's object directory (object_directories.h), and their holders are
// the processes whose shared flocks on them the kernel lists in /proc/locks.
#include <dirent.h>
#include <errno.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/platform.h"
#include "frame/posix/object_directories.h"
#include "frame/posix/object_name.h"
#include "frame/posix/shared_object.h"

namespace zelvik::platform {
namespace {

using posix::ObjectLook;

// The distinct ids of the processes that hold an object, ascending. Room
// for far more than a channel has; past that a process goes uncounted.
class ProcessSet {
 public:
  void add(uint32_t process) {
    uint32_t* const end = ids_ + count_;
    uint32_t* const place = std::lower_bound(ids_, end, process);
    if ((place != end && *place == process) || count_ == kRoom) return;
    std::copy_backward(place, end, end + 1);
    *place = process;
    ++count_;
  }

  void copyTo(MappingInspection& found) const {
    found.holderCount = count_;
    std::copy_n(ids_, std::min(count_, MappingInspection::kListedHolders), found.holders);
  }

 private:
  static constexpr uint32_t kRoom = 1024;
  uint32_t ids_[kRoom];
  uint32_t count_ = 0;
};

// The processes that hold a lock on the file, from the kernel's list, whose
// lines read "1: FLOCK  ADVISORY  READ  4242 00:1f:357712 0 EOF"; lines of
// waiters ("1: -> FLOCK ...") hold nothing yet. A process that holds it
// through several handles is one holder. False when the list cannot be read.
bool readHolders(const ObjectLook& look, MappingInspection& found) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  ProcessSet holders;
  char line[256];
  while (std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], arrow[4];
    unsigned process, deviceMajor, deviceMinor;
    unsigned long inode;
    if (std::sscanf(line, "%*d: %3s", arrow) == 1 && std::strcmp(arrow, "->") == 0) continue;
    if (std::sscanf(line, "%*d: %15s %*s %*s %u %x:%x:%lu", kind, &process, &deviceMajor, &deviceMinor, &inode) != 5)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && deviceMajor == major(look.device) && deviceMinor == minor(look.device) &&
        inode == look.inode)
      holders.add(process);
  }
  std::fclose(locks);
  holders.copyTo(found);
  return true;
}

}  // namespace

MappingInspection inspectMapping(const char* name, OsError* error) {
  MappingInspection found;
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mapping, name, objectName)) {
    posix::passOn(EINVAL, error);
    return found;
  }
  ObjectLook look;
  const int reason = posix::lookAtSharedObject(objectName, &look);
  posix::passOn(reason, error);
  if (reason != 0) return found;
  if (!look.exists) {
    found.state = MappingState::absent;
  } else if (!look.held) {
    found.state = MappingState::abandoned;
  } else {
    found.state = MappingState::held;
    found.holdersKnown = readHolders(look, found);
  }
  return found;
}

bool listMappings(void (*visit)(const char* name, void* context), void* context) {
  DIR* objects = opendir(posix::objectDirectories().objectsPath);
  if (objects == nullptr) return false;
  while (const dirent* entry = readdir(objects)) {
    char name[posix::kObjectNameBytes];
    if (posix::parseObjectName(posix::ObjectKind::mapping, entry->d_name, name)) visit(name, context);
  }
  closedir(objects);
  return true;
}

}  // namespace zelvik::platform
