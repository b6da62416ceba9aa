/*
 * Makes or opens a directory and hands it over only after checking what was really opened.
 */
#include "frame/posix/own_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvik::platform::posix {

bool isOwnDirectory(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

int openOwnDirectory(int parent, const char* name, int* directory) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return errno;
  const int opened = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (opened < 0) return errno;
  struct stat status;
  int error = fstat(opened, &status) == 0 ? 0 : errno;
  // Judged through the descriptor, so swapping the name after the open cannot change the answer.
  if (error == 0 && !isOwnDirectory(status)) error = EACCES;
  // Under umask 0277 mkdirat leaves 0500, which passes the check above and is widened here.
  if (error == 0 && (status.st_mode & 07777) != 0700 && fchmod(opened, 0700) != 0) error = errno;
  if (error == 0) {
    *directory = opened;
    return 0;
  }
  close(opened);
  return error;
}

}  // namespace zelvik::platform::posix
