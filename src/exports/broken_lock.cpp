#include "exports/broken_lock.h"

#include <thread>

#include "support/names.h"

#ifndef _WIN32
#include <errno.h>
#include <pthread.h>

#include "frame/posix/object_name.h"
#include "frame/posix/shared_object.h"
#endif

namespace zelvik::test {

#ifdef _WIN32
// A file mapping is a kernel object that no wait accepts: WAIT_FAILED.
BrokenLock::BrokenLock() : name_(uniqueName("broken-lock")), handle_(platform::openMapping(name_.c_str(), 4096)) {}

BrokenLock::~BrokenLock() { platform::closeMapping(handle_); }
#else
namespace {

// The mutex behind `name`, reached in its own mapping of the object that the
// seam made for it.
pthread_mutex_t* rawMutex(const std::string& name, platform::posix::SharedObject* object) {
  char objectName[platform::posix::kObjectNameBytes];
  if (!platform::posix::formObjectName(platform::posix::ObjectKind::mutex, name.c_str(), objectName)) return nullptr;
  if (platform::posix::openSharedObject(objectName, sizeof(pthread_mutex_t), nullptr, object) != 0) return nullptr;
  return reinterpret_cast<pthread_mutex_t*>(platform::posix::mapSharedObject(*object));
}

}  // namespace

BrokenLock::BrokenLock() : name_(uniqueName("broken-lock")) {
  platform::OsHandle mutex = platform::openMutex(name_.c_str());
  platform::posix::SharedObject object;
  pthread_mutex_t* raw = rawMutex(name_, &object);
  if (mutex == nullptr || raw == nullptr) return;
  std::thread([raw] { pthread_mutex_lock(raw); }).join();  // its owner ends holding it
  const bool ownerDied = pthread_mutex_lock(raw) == EOWNERDEAD;
  pthread_mutex_unlock(raw);  // without pthread_mutex_consistent: unrecoverable for good
  platform::posix::unmapSharedObject(reinterpret_cast<uint8_t*>(raw), object.size);
  platform::posix::closeSharedObject(&object);
  if (ownerDied) handle_ = mutex;
  else platform::closeMutex(mutex);
}

BrokenLock::~BrokenLock() { platform::closeMutex(handle_); }
#endif

}  // namespace zelvik::test
