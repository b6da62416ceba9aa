// Named mutexes on POSIX: each name is a SharedObject of the mutex kind that
// holds one process-shared, robust, recursive pthread mutex. Robust makes the
// kernel hand a lock whose owner died, thread or process, to the next waiter;
// recursive lets the owning thread lock again.
#include <errno.h>
#include <pthread.h>

#include <new>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"

namespace zelvik::platform {
namespace {

struct NamedMutex {
  posix::SharedObject object;
  pthread_mutex_t* mutex = nullptr;  // in this process's view of the object
};

// Runs once per object, by its creator, before any other process can reach
// it. PTHREAD_MUTEX_ROBUST is an enumerator in glibc, not a macro, so it is
// used unconditionally: an #ifdef on it would silently build a mutex that is
// not robust.
bool initialiseMutex(uint8_t* memory, uint32_t) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool done = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(memory), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return done;
}

}  // namespace

OsHandle openMutex(const char* name) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mutex, name, objectName)) return nullptr;
  auto* named = new (std::nothrow) NamedMutex;
  if (named == nullptr) return nullptr;
  if (!posix::openSharedObject(objectName, sizeof(pthread_mutex_t), initialiseMutex, &named->object)) {
    delete named;
    return nullptr;
  }
  // An object of another size was made by a build whose mutex has another
  // layout; locking it would corrupt it.
  uint8_t* memory = named->object.size == sizeof(pthread_mutex_t) ? posix::mapSharedObject(named->object) : nullptr;
  if (memory == nullptr) {
    posix::closeSharedObject(&named->object);
    delete named;
    return nullptr;
  }
  named->mutex = reinterpret_cast<pthread_mutex_t*>(memory);
  return named;
}

void lockMutex(OsHandle mutex) {
  pthread_mutex_t* lock = static_cast<NamedMutex*>(mutex)->mutex;
  // The previous owner died holding the lock, which is now this thread's.
  // It must be marked consistent before anything else: a robust mutex that
  // is unlocked without that becomes unusable for good.
  if (pthread_mutex_lock(lock) == EOWNERDEAD) pthread_mutex_consistent(lock);
}

// Unlocking a mutex the thread does not own fails and changes nothing.
void unlockMutex(OsHandle mutex) { pthread_mutex_unlock(static_cast<NamedMutex*>(mutex)->mutex); }

// The calling thread must not hold the mutex through this handle: the view
// that its robust-lock list points into goes away.
void closeMutex(OsHandle mutex) {
  if (mutex == nullptr) return;
  auto* named = static_cast<NamedMutex*>(mutex);
  posix::unmapSharedObject(reinterpret_cast<uint8_t*>(named->mutex), named->object.size);
  posix::closeSharedObject(&named->object);
  delete named;
}

}  // namespace zelvik::platform
