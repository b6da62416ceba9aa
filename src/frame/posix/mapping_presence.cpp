// Named shared memory seen from outside on POSIX: the objects are files in
// the user's object directory (object_directories.h), and their holders are
// the processes whose shared flocks on them the kernel lists in /proc/locks.
#include <dirent.h>
#include <errno.h>

#include <algorithm>

#include "frame/platform.h"
#include "frame/posix/file_lock_holders.h"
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

// The processes that hold a lock on the object's file, which its holders'
// shared flocks are. A process that holds it through several handles is one
// holder. False when the kernel's list cannot be read.
bool readHolders(const ObjectLook& look, MappingInspection& found) {
  ProcessSet holders;
  const bool listed = posix::forEachFileLockHolder(
      look.device, look.inode, [](uint32_t process, void* set) { static_cast<ProcessSet*>(set)->add(process); },
      &holders);
  if (listed) holders.copyTo(found);
  return listed;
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
