#include "frame/posix/object_directories.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/platform.h"
#include "frame/posix/own_directory.h"
#include "frame/posix/private_directory.h"
#include "frame/posix/user_key.h"
#include "frame/posix/user_notice.h"

namespace zelvik::platform::posix {
namespace {

// openOwnDirectory, which also writes the directory's path into `path`
// (kObjectNameBytes) and tells the user what is in the way when the
// directory cannot be had.
int openPlaceDirectory(int parent, const char* parentPath, const char* name, int* directory, char* path) {
  const int length = std::snprintf(path, kObjectNameBytes, "%s/%s", parentPath, name);
  if (length < 0 || static_cast<size_t>(length) >= kObjectNameBytes) return ENAMETOOLONG;
  const int error = openOwnDirectory(parent, name, directory);
  if (error != 0) reportWhatIsInTheWay(parent, parentPath, name, true);
  return error;
}

// The text that names this boot of the machine; empty where the kernel does
// not say, and the private directory then keeps its name from boot to boot.
void readBootId(char (&bootId)[64]) {
  bootId[0] = '\0';
  const int file = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  const ssize_t got = read(file, bootId, sizeof bootId - 1);
  close(file);
  bootId[got > 0 ? got : 0] = '\0';
}

// The private directory and the objects' and lock files' directories in it,
// for a user with a key.
int openPrivateDirectories(int shared, const UserKey& key, ObjectDirectories* place) {
  char bootId[64];
  readBootId(bootId);
  int directory;
  char path[kObjectNameBytes];
  int error = openPrivateDirectory(shared, kSharedMemoryDirectory, key.bytes, bootId, &directory, path);
  if (error != 0) return error;
  place->isPrivate = true;
  error = openPlaceDirectory(directory, path, kPrivateObjectDirectoryName, &place->objects, place->objectsPath);
  if (error == 0) {
    error = openPlaceDirectory(directory, path, kPrivateLockDirectoryName, &place->locks, place->locksPath);
  }
  close(directory);
  return error;
}

// /dev/shm itself and the lock directory there, for a user without a key.
int openSharedDirectories(int shared, ObjectDirectories* place) {
  place->objects = shared;
  std::snprintf(place->objectsPath, sizeof place->objectsPath, "%s", kSharedMemoryDirectory);
  char name[kObjectNameBytes];
  formSharedLockDirectoryName(name);
  return openPlaceDirectory(shared, kSharedMemoryDirectory, name, &place->locks, place->locksPath);
}

ObjectDirectories openDirectories() {
  ObjectDirectories place;
  const int shared = open(kSharedMemoryDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (shared < 0) {
    place.error = errno;
    return place;
  }
  const UserKey key = userKey();
  if (key.error != 0) {
    tellUserOnce("%s", key.problem);
    place.error = key.error;
  } else {
    place.error = key.present ? openPrivateDirectories(shared, key, &place) : openSharedDirectories(shared, &place);
  }
  if (place.objects != shared) close(shared);
  if (place.error != 0) {
    if (place.objects >= 0) close(place.objects);
    if (place.locks >= 0) close(place.locks);
    place.objects = place.locks = -1;
  }
  return place;
}

}  // namespace

const ObjectDirectories& objectDirectories() {
  static const ObjectDirectories directories = [] {
    const ObjectDirectories opened = openDirectories();
    // Said only when nothing on the way said why already.
    if (opened.error != 0) {
      tellUserOnce("cannot open this user's (uid %u) directories in %s: %s; no channel opens",
                   static_cast<unsigned>(geteuid()), kSharedMemoryDirectory,
                   describeOsError(static_cast<OsError>(opened.error)).text);
    }
    return opened;
  }();
  return directories;
}

void reportWhatIsInTheWay(int directory, const char* directoryPath, const char* name, bool wantsDirectory) {
  struct stat status;
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  const bool usable =
      wantsDirectory ? isOwnDirectory(status) : status.st_uid == geteuid() && S_ISREG(status.st_mode);
  if (usable) return;
  tellUserOnce("%s/%s (owned by uid %u) is in the way of this user's (uid %u) channels; "
               "remove it as that user or as root",
               directoryPath, name, static_cast<unsigned>(status.st_uid), static_cast<unsigned>(geteuid()));
}

}  // namespace zelvik::platform::posix
