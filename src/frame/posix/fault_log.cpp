// The fault log on POSIX: a file of the user's own in the temporary
// directory that all users share, opened so that no other user can read what
// goes into it or send it elsewhere.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

// Another user can put anything at the log's name before this user's first
// fault. O_NOFOLLOW refuses a symbolic link to a file of this user's, and
// O_NONBLOCK keeps a FIFO from stopping the faulting host until someone
// reads it; what fstat finds then must be a plain file of this user's with no
// other name, since another user may also have linked one of this user's
// files there. Returns 0 or why the file is refused.
int refusal(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || status.st_nlink != 1) return EACCES;
  // The umask may have taken the owner's bits away from a new log, and the
  // next open would be refused for want of them.
  if ((status.st_mode & 07777) != 0600 && fchmod(descriptor, 0600) != 0) return errno;
  return 0;
}

}  // namespace

FaultLogName faultLogFileName() {
  FaultLogName name;
  std::snprintf(name.text, sizeof name.text, "zelvik.%u.elog", static_cast<unsigned>(geteuid()));
  return name;
}

std::FILE* openFaultLog(const char* path, OsError* error) {
  const int descriptor =
      open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  int reason = descriptor < 0 ? errno : refusal(descriptor);
  std::FILE* log = reason == 0 ? fdopen(descriptor, "a") : nullptr;
  if (reason == 0 && log == nullptr) reason = errno;
  if (log == nullptr && descriptor >= 0) close(descriptor);
  if (error != nullptr) *error = static_cast<OsError>(reason);
  return log;
}

std::FILE* faultReportFallback() { return stderr; }

}  // namespace zelvik::platform
