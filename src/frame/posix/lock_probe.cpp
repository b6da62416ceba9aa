// Locks seen from outside on POSIX. A creation lock is an flock on a file
// of the lock directory, whose holder the kernel's list of file locks names;
// a named mutex is a robust pthread mutex, which keeps its owner's thread id
// in its lock word (glibc's __data.__lock), and /proc tells whose thread that
// is and whether its process is stopped.
#include <errno.h>
#if defined(__GLIBC__) && defined(__linux__)
#include <linux/futex.h>
#endif
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/platform.h"
#include "frame/posix/file_lock_holders.h"
#include "frame/posix/name_lock.h"
#include "frame/posix/object_name.h"
#include "frame/posix/shared_object.h"
#include "frame/posix/shared_section.h"

namespace zelvik::platform {
namespace {

using posix::CreationLockWait;

// Names the holder `id` (a process, or a thread of one) in `holding`, with
// what /proc/ID/status says of it: the process it belongs to (Tgid) and
// whether it is stopped (state T, or t under a debugger). A holder that /proc
// does not show (gone, or in another pid namespace) keeps the id it has.
void nameHolder(uint32_t id, LockHolding& holding) {
  holding.holderKnown = true;
  holding.process = id;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/status", static_cast<unsigned>(id));
  FILE* status = std::fopen(path, "re");
  if (status == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    char state;
    unsigned process;
    if (std::sscanf(line, "State: %c", &state) == 1) holding.stopped = state == 'T' || state == 't';
    if (std::sscanf(line, "Tgid: %u", &process) == 1) holding.process = process;
  }
  std::fclose(status);
}

LockHolding stateOnly(LockState state) {
  LockHolding holding;
  holding.state = state;
  return holding;
}

// The first process that the kernel lists as holding the lock file of
// `objectName`; 0 when it lists none.
uint32_t creationLockHolder(const char* objectName) {
  struct stat file;
  uint32_t holder = 0;
  if (posix::statLockFile(objectName, &file))
    posix::forEachFileLockHolder(
        file.st_dev, file.st_ino,
        [](uint32_t process, void* first) {
          if (*static_cast<uint32_t*>(first) == 0) *static_cast<uint32_t*>(first) = process;
        },
        &holder);
  return holder;
}

// Opens and closes hold a creation lock for a moment only: a look that finds
// one held tries again for a while, so that what it reports is a lock that
// stays held. The whole look stays well under a second.
constexpr int kLooks = 20;
constexpr useconds_t kPauseBetweenLooks = 10000;

// A creation lock is held when a look at its object cannot have it.
LockHolding probeNameLock(const char* objectName) {
  for (int look = 1;; ++look) {
    posix::ObjectLook seen;
    const int error = posix::lookAtSharedObject(objectName, &seen, CreationLockWait::dontWait);
    if (error != EWOULDBLOCK) return stateOnly(error == 0 ? LockState::free : LockState::unknown);
    const uint32_t holder = creationLockHolder(objectName);
    if (look == kLooks || holder != 0) {
      LockHolding holding = stateOnly(LockState::held);
      if (holder != 0) nameHolder(holder, holding);
      return holding;
    }
    usleep(kPauseBetweenLooks);  // let go between the try and the list
  }
}

// Reads the state of the mutex at the start of a mutex object's memory
// without taking it: a try would be granted a lock whose owner died, and so
// swallow the one report of that death (EOWNERDEAD), which the next owner
// needs to complete the change the dead owner left. glibc keeps a robust
// mutex's owner in its lock word, the futex of the kernel's robust list
// protocol: the owner's thread id, or none once the lock is free or its owner
// died. Elsewhere the state is unknown.
void readMutexState(uint8_t* memory, uint32_t size, void* found) {
  LockHolding& holding = *static_cast<LockHolding*>(found);
  if (size < sizeof(pthread_mutex_t)) return;
#if defined(__GLIBC__) && defined(__linux__)
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(memory);
  const auto word = static_cast<uint32_t>(__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE));
  const uint32_t owner = word & FUTEX_TID_MASK;
  holding.state = owner == 0 ? LockState::free : LockState::held;
  if (owner != 0) {
    nameHolder(owner, holding);
    holding.thread = owner;
  }
#endif
}

}  // namespace

LockHolding probeMutex(const char* name) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mutex, name, objectName)) return {};
  for (int look = 1;; ++look) {
    LockHolding holding;
    posix::ObjectLook seen;
    const int error = posix::lookAtSharedObject(objectName, &seen, CreationLockWait::dontWait, {readMutexState, &holding});
    if (error == 0 && !seen.exists) holding.state = LockState::free;
    if (error == 0) return holding;
    if (error != EWOULDBLOCK || look == kLooks) return {};
    usleep(kPauseBetweenLooks);  // another process opens or closes the mutex
  }
}

LockHolding probeCreationLock(ObjectType type, const char* name) {
  char objectName[posix::kObjectNameBytes];
  const posix::ObjectKind kind = type == ObjectType::mutex ? posix::ObjectKind::mutex : posix::ObjectKind::mapping;
  if (!posix::formObjectName(kind, name, objectName)) return {};
  return probeNameLock(objectName);
}

LockHolding probeSectionCreationLock(const char* libraryFile) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::sectionObjectName(libraryFile, objectName)) return {};
  return probeNameLock(objectName);
}

}  // namespace zelvik::platform
