#include "frame/posix/shared_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/posix/name_lock.h"
#include "frame/posix/object_directories.h"

namespace zelvik::platform::posix {
namespace {

// The object files in the user's object directory, opened as shm_open
// opens them (no symbolic link followed, closed on exec), and without
// waiting: a FIFO that another user put in the shared directory under an
// object's name must not stop the open.
int openObjectFile(const char* objectName, int flags, mode_t mode = 0) {
  const ObjectDirectories& directories = objectDirectories();
  if (directories.objects < 0) {
    errno = directories.error;
    return -1;
  }
  return openat(directories.objects, objectName, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
}

int removeObjectFile(const char* objectName) { return unlinkat(objectDirectories().objects, objectName, 0); }

// After a refusal: what another user may have put under the object's name,
// named to the user.
void tellWhatIsInTheWay(const char* objectName) {
  const ObjectDirectories& directories = objectDirectories();
  reportWhatIsInTheWay(directories.objects, directories.objectsPath, objectName, false);
}

enum class Holders { none, some, unknown };

// An exclusive try succeeds exactly when no other descriptor, in any
// process, holds a lock on the object; on success this descriptor keeps the
// exclusive lock, on failure it keeps none.
Holders holdersBesides(int descriptor) {
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Holders::none;
  return errno == EWOULDBLOCK ? Holders::some : Holders::unknown;
}

// Whether the name still leads to the object behind `descriptor`: it may
// lead to another one, or to none, when the name was removed behind the
// library's back.
bool nameLeadsTo(const char* objectName, int descriptor) {
  const int named = openObjectFile(objectName, O_RDONLY);
  if (named < 0) return false;
  struct stat viaName, held;
  const bool same = fstat(named, &viaName) == 0 && fstat(descriptor, &held) == 0 &&
                    viaName.st_dev == held.st_dev && viaName.st_ino == held.st_ino;
  close(named);
  return same;
}

// What an open found under a name: with `error` 0 a live object, whose
// descriptor holds no lock yet; with ENOENT none; else why the name cannot
// be used.
struct Found {
  int error = 0;
  int descriptor = -1;
  off_t size = 0;
};

// Opens the object of that name when it is the user's and has a live holder.
// One that nobody holds any more (every holder died without closing) is gone
// in all but its name: the name is removed and the object reported absent,
// so that no open hands out a dead channel's contents.
Found openLive(const char* objectName) {
  const int opened = openObjectFile(objectName, O_RDWR);
  if (opened < 0) return {errno};
  struct stat status;
  int error = fstat(opened, &status) == 0 ? 0 : errno;
  // An object of this name that the user does not own was planted by
  // someone else; sharing memory with it would hand them the channel.
  if (error == 0 && (!S_ISREG(status.st_mode) || status.st_uid != geteuid())) error = EACCES;
  Holders holders = Holders::unknown;
  if (error == 0) {
    holders = holdersBesides(opened);
    if (holders == Holders::unknown) error = errno;
  }
  if (holders == Holders::some) return {0, opened, status.st_size};
  close(opened);
  if (holders == Holders::none) return {removeObjectFile(objectName) == 0 ? ENOENT : errno};
  return {error};
}

// Joins the live object of that name; the error is openLive's, or EINVAL
// for an object of a size no creator gives.
int joinExisting(const char* objectName, SharedObject* object) {
  const Found found = openLive(objectName);
  if (found.error != 0) return found.error;
  int error = found.size <= 0 || found.size > UINT32_MAX ? EINVAL : 0;
  if (error == 0 && flock(found.descriptor, LOCK_SH | LOCK_NB) != 0) error = errno;
  if (error != 0) {
    close(found.descriptor);
    return error;
  }
  object->descriptor = found.descriptor;
  object->size = static_cast<uint32_t>(found.size);
  return 0;
}

// Maps `bytes` of the object behind `descriptor` for one call of `memory`.
int visitMemory(int descriptor, off_t bytes, const MemoryVisit& memory) {
  if (bytes <= 0 || bytes > UINT32_MAX) return EINVAL;
  const auto size = static_cast<uint32_t>(bytes);
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return errno;
  memory.visit(static_cast<uint8_t*>(mapped), size, memory.context);
  munmap(mapped, size);
  return 0;
}

int lockNameAsAsked(const char* objectName, CreationLockWait wait, int* lock) {
  return wait == CreationLockWait::wait ? lockName(objectName, lock) : tryLockName(objectName, lock);
}

// Skips a name whose lock is taken: someone is opening or closing that very
// object, and a stopped process that holds a lock must not stall every load.
void removeIfUnheld(const char* objectName) {
  int lock;
  if (tryLockName(objectName, &lock) != 0) return;
  const Found found = openLive(objectName);
  if (found.error == 0) close(found.descriptor);
  unlockName(lock, objectName, found.error == ENOENT);
}

// Makes the pages of the first `bytes` now (reading as zero where nothing
// was written), so that a full tmpfs says so here (ENOSPC) instead of killing
// a later writer with SIGBUS. Returns 0 or the error.
int reserve(int descriptor, uint32_t bytes) {
  int error;
  do {
    error = posix_fallocate(descriptor, 0, static_cast<off_t>(bytes));
  } while (error == EINTR);
  return error;
}

// Gives a new object its size: reserved whole, so that a full tmpfs refuses
// the open, or as a sparse file whose pages are made as reserveBytes asks.
int giveSize(int descriptor, uint32_t bytes, Backing backing) {
  if (backing == Backing::whole) return reserve(descriptor, bytes);
  return ftruncate(descriptor, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

int initialised(const SharedObject& object, Initialiser initialise) {
  if (initialise == nullptr) return 0;
  uint8_t* memory = mapSharedObject(object);
  if (memory == nullptr) return errno;
  const int error = initialise(memory, object.size);
  unmapSharedObject(memory, object.size);
  return error;
}

int createNew(const char* objectName, uint32_t bytes, Initialiser initialise, Backing backing, SharedObject* object) {
  const int descriptor = openObjectFile(objectName, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (descriptor < 0) return errno;
  object->descriptor = descriptor;
  object->size = bytes;
  // The umask may have taken bits away from 0600; the owner needs exactly
  // read and write. Becoming a holder comes last: an object that has a
  // holder is complete, and one whose creator died half-way has none, so
  // the next open replaces it.
  int error = fchmod(descriptor, 0600) == 0 ? 0 : errno;
  if (error == 0) error = giveSize(descriptor, bytes, backing);
  if (error == 0) error = initialised(*object, initialise);
  if (error == 0 && flock(descriptor, LOCK_SH | LOCK_NB) != 0) error = errno;
  if (error != 0) {
    removeObjectFile(objectName);
    close(descriptor);
    object->descriptor = -1;
  }
  return error;
}

}  // namespace

int openSharedObject(const char* objectName, uint32_t bytes, Initialiser initialise, SharedObject* object,
                     Backing backing, CreationLockWait wait) {
  const int written = std::snprintf(object->name, sizeof object->name, "%s", objectName);
  if (written < 0 || static_cast<size_t>(written) >= sizeof object->name) return ENAMETOOLONG;
  int lock;
  if (const int error = lockNameAsAsked(objectName, wait, &lock); error != 0) return error;
  int error = joinExisting(objectName, object);
  const bool absent = error == ENOENT;
  if (absent) error = createNew(objectName, bytes, initialise, backing, object);
  if (error != 0) tellWhatIsInTheWay(objectName);
  unlockName(lock, objectName, absent && error != 0);
  return error;
}

void closeSharedObject(SharedObject* object, CreationLockWait wait) {
  int lock;
  const bool locked = lockNameAsAsked(object->name, wait, &lock) == 0;
  // Without the creation lock the holder check could race an open; the
  // object is then left to the next open, which finds it unheld.
  const bool removed = locked && holdersBesides(object->descriptor) == Holders::none &&
                       nameLeadsTo(object->name, object->descriptor) && removeObjectFile(object->name) == 0;
  // A child made with fork() shares this descriptor's lock; unlocked, its
  // copy can neither keep the object alive nor block the next open.
  flock(object->descriptor, LOCK_UN);
  close(object->descriptor);
  object->descriptor = -1;
  if (locked) unlockName(lock, object->name, removed);
}

int lookAtSharedObject(const char* objectName, ObjectLook* look, CreationLockWait wait, MemoryVisit memory) {
  *look = {};
  int lock;
  if (const int error = lockNameAsAsked(objectName, wait, &lock); error != 0) return error;
  const int opened = openObjectFile(objectName, memory.visit != nullptr ? O_RDWR : O_RDONLY);
  int error = opened < 0 && errno != ENOENT ? errno : 0;
  struct stat status;
  if (opened >= 0 && fstat(opened, &status) != 0) error = errno;
  if (opened >= 0 && error == 0) {
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
      error = EACCES;
    } else {
      // The exclusive try is taken under the creation lock, when no open
      // can be trying for its shared one, and given back at once by close.
      const Holders holders = holdersBesides(opened);
      error = holders == Holders::unknown ? errno : 0;
      *look = {true, holders == Holders::some, status.st_dev, status.st_ino};
    }
  }
  if (opened >= 0 && error == 0 && memory.visit != nullptr) error = visitMemory(opened, status.st_size, memory);
  if (opened >= 0) close(opened);
  if (error != 0) tellWhatIsInTheWay(objectName);
  // A name with no object keeps no lock file, as after its last close.
  unlockName(lock, objectName, opened < 0 && error == 0);
  return error;
}

void sweepUnheldObjects() { forEachLockedName(removeIfUnheld); }

int reserveBytes(const SharedObject& object, uint32_t bytes) {
  return reserve(object.descriptor, bytes < object.size ? bytes : object.size);
}

uint8_t* mapSharedObject(const SharedObject& object) {
  void* memory = mmap(nullptr, object.size, PROT_READ | PROT_WRITE, MAP_SHARED, object.descriptor, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void unmapSharedObject(uint8_t* memory, uint32_t size) {
  if (memory != nullptr) munmap(memory, size);
}

}  // namespace zelvik::platform::posix
