#include "frame/posix/object_directories.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "frame/platform.h"
#include "frame/posix/user_key.h"

namespace zelvik::platform::posix {
namespace {

// The library gives its callers codes only; what the user must do about a
// key or a name in the way needs words, and a host that fails every open
// would otherwise repeat them on each.
__attribute__((format(printf, 1, 2))) void tellUserOnce(const char* format, ...) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  // One write, so that the line does not mix with those of other threads.
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// Makes the directory `name` in `parent` when it is absent, and opens it.
// Only a real directory (no symbolic link) of the user's own is used, closed
// to everyone else (a umask that took the user's own bits away is undone).
// Returns 0, or why it cannot be had.
int openOwnDirectory(int parent, const char* name, int* directory) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return errno;
  const int opened = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) return errno;
  struct stat status;
  int error = fstat(opened, &status) == 0 ? 0 : errno;
  if (error == 0 && (!S_ISDIR(status.st_mode) || status.st_uid != geteuid())) error = EACCES;
  if (error == 0 && (status.st_mode & 07777) != 0700 && fchmod(opened, 0700) != 0) error = errno;
  if (error == 0) {
    *directory = opened;
    return 0;
  }
  close(opened);
  return error;
}

// openOwnDirectory, which also writes the directory's path into `path`
// (kObjectNameBytes) and tells the user what is in the way when the
// directory cannot be had.
int openPlaceDirectory(int parent, const char* parentPath, const char* name, int* directory, char* path) {
  std::snprintf(path, kObjectNameBytes, "%s/%s", parentPath, name);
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

// The private directory and the lock directory in it, for a user with a key.
int openPrivateDirectories(int shared, const UserKey& key, ObjectDirectories* place) {
  char bootId[64];
  readBootId(bootId);
  char name[kObjectNameBytes];
  formPrivateDirectoryName(key.bytes, bootId, name);
  place->isPrivate = true;
  const int error = openPlaceDirectory(shared, kSharedMemoryDirectory, name, &place->objects, place->objectsPath);
  if (error != 0) return error;
  return openPlaceDirectory(place->objects, place->objectsPath, kPrivateLockDirectoryName, &place->locks,
                            place->locksPath);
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
    tellUserOnce("zelvik: cannot use the key %s: %s (a key is 32 hex digits in a file of this user's own with "
                 "mode 0600; remove it, and a new one is made)\n",
                 key.path, describeOsError(static_cast<OsError>(key.error)).text);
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
  static const ObjectDirectories directories = openDirectories();
  return directories;
}

void reportWhatIsInTheWay(int directory, const char* directoryPath, const char* name, bool wantsDirectory) {
  struct stat status;
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  const bool usable =
      status.st_uid == geteuid() && (wantsDirectory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
  if (usable) return;
  tellUserOnce("zelvik: %s/%s (owned by uid %u) is in the way of this user's (uid %u) channels; "
               "remove it as that user or as root\n",
               directoryPath, name, static_cast<unsigned>(status.st_uid), static_cast<unsigned>(geteuid()));
}

}  // namespace zelvik::platform::posix
