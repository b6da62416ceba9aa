#include "frame/posix/name_lock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace zelvik::platform::posix {
namespace {

// The directory of the lock files, /dev/shm/zelvik.<uid>.locks: on the same
// machine-wide tmpfs as the objects themselves, so that every process of the
// user finds the same one whatever its environment says. It is used only
// when it is a real directory (no symlink), owned by the user and closed to
// everyone else (a umask that took the user's own bits away is undone);
// otherwise no lock can be had and every open fails cleanly.
struct LockDirectory {
  int descriptor = -1;
  int error = 0;  // why there is none
};

LockDirectory openLockDirectory() {
  char path[64];
  std::snprintf(path, sizeof path, "/dev/shm/zelvik.%u.locks", static_cast<unsigned>(geteuid()));
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return {-1, errno};
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return {-1, errno};
  struct stat status;
  int error = fstat(directory, &status) == 0 ? 0 : errno;
  if (error == 0 && !S_ISDIR(status.st_mode)) error = ENOTDIR;
  // Someone else's directory of this name: their locks are not for us.
  if (error == 0 && status.st_uid != geteuid()) error = EACCES;
  if (error == 0 && (status.st_mode & 07777) != 0700 && fchmod(directory, 0700) != 0) error = errno;
  if (error == 0) return {directory, 0};
  close(directory);
  return {-1, error};
}

const LockDirectory& lockDirectory() {
  static const LockDirectory directory = openLockDirectory();
  return directory;
}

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
  const LockDirectory& directory = lockDirectory();
  if (directory.descriptor < 0) return directory.error;
  for (;;) {
    const int file = openat(directory.descriptor, objectName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return errno;
    int locked;
    do {
      locked = flock(file, operation);
    } while (locked != 0 && errno == EINTR);
    const int error = locked == 0 ? 0 : errno;
    // The holder we waited for may have removed the file on its way out: its
    // lock then guards nothing, and the next round takes the file now there.
    if (error == 0 && stillNamed(directory.descriptor, file, objectName)) {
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
  if (removeFile) unlinkat(lockDirectory().descriptor, objectName, 0);
  close(lock);
}

bool statLockFile(const char* objectName, struct stat* status) {
  const int directory = lockDirectory().descriptor;
  return directory >= 0 && fstatat(directory, objectName, status, AT_SYMLINK_NOFOLLOW) == 0;
}

void forEachLockedName(void (*visit)(const char* objectName)) {
  const int directory = lockDirectory().descriptor;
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
