#include "frame/posix/name_lock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/posix/object_directories.h"

namespace zelvik::platform::posix {
namespace {

bool stillNamed(int directory, int file, const char* name) {
  struct stat held, named;
  if (fstat(file, &held) != 0) return false;
  if (fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes the lock of the file of that name with `operation` (LOCK_EX, with
// or without LOCK_NB). The file is opened read-only: flock needs no more,
// and a umask that took the owner's write bit away cannot lock it out.
int takeLock(const char* objectName, int operation, int* lock) {
  const ObjectDirectories& directories = objectDirectories();
  if (directories.locks < 0) return directories.error;
  for (;;) {
    const int file = openat(directories.locks, objectName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return errno;
    int locked;
    do {
      locked = flock(file, operation);
    } while (locked != 0 && errno == EINTR);
    const int error = locked == 0 ? 0 : errno;
    // The holder we waited for may have removed the file on its way out: its
    // lock then guards nothing, and the next round takes the file now there.
    if (error == 0 && stillNamed(directories.locks, file, objectName)) {
      *lock = file;
      return 0;
    }
    close(file);
    if (error != 0) return error;
  }
}

}  // namespace

int lockName(const char* objectName, int* lock) { return takeLock(objectName, LOCK_EX, lock); }

int tryLockName(const char* objectName, int* lock) { return takeLock(objectName, LOCK_EX | LOCK_NB, lock); }

void unlockName(int lock, const char* objectName, bool removeFile) {
  if (removeFile) unlinkat(objectDirectories().locks, objectName, 0);
  close(lock);
}

bool statLockFile(const char* objectName, struct stat* status) {
  const int directory = objectDirectories().locks;
  return directory >= 0 && fstatat(directory, objectName, status, AT_SYMLINK_NOFOLLOW) == 0;
}

void forEachLockedName(void (*visit)(const char* objectName)) {
  const int directory = objectDirectories().locks;
  if (directory < 0) return;
  // The listing gets a descriptor of its own: closedir closes it.
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = fdopendir(listed);
  if (entries == nullptr) {
    close(listed);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (entry->d_name[0] != '.') visit(entry->d_name);
  }
  closedir(entries);
}

}  // namespace zelvik::platform::posix
