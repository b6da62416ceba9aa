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
int openLockDirectory() {
  char path[64];
  std::snprintf(path, sizeof path, "/dev/shm/zelvik.%u.locks", static_cast<unsigned>(geteuid()));
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return -1;
  struct stat status;
  if (fstat(directory, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      ((status.st_mode & 07777) != 0700 && fchmod(directory, 0700) != 0)) {
    close(directory);
    return -1;
  }
  return directory;
}

int lockDirectory() {
  static const int directory = openLockDirectory();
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
int takeLock(const char* objectName, int operation) {
  const int directory = lockDirectory();
  if (directory < 0) return -1;
  for (;;) {
    const int lock = openat(directory, objectName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    int locked;
    do {
      locked = flock(lock, operation);
    } while (locked != 0 && errno == EINTR);
    // The holder we waited for may have removed the file on its way out: its
    // lock then guards nothing, and the next round takes the file now there.
    if (locked == 0 && stillNamed(directory, lock, objectName)) return lock;
    close(lock);
    if (locked != 0) return -1;
  }
}

}  // namespace

int lockName(const char* objectName) { return takeLock(objectName, LOCK_EX); }

int tryLockName(const char* objectName) { return takeLock(objectName, LOCK_EX | LOCK_NB); }

void unlockName(int lock, const char* objectName, bool removeFile) {
  if (removeFile) unlinkat(lockDirectory(), objectName, 0);
  close(lock);
}

void forEachLockedName(void (*visit)(const char* objectName)) {
  const int directory = lockDirectory();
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
