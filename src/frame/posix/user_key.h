// The user's key: 16 random bytes, kept as 32 hex digits and a line end in
// the file ".zelvik.key" of the home directory that the user's passwd entry
// names, which every process of the user finds whatever its environment
// says (a login shell, a service and a cron job may differ in $HOME, or
// lack it). The key keeps the user's objects where no other user can guess
// (object_directories.h). Who may call: any thread.
#pragma once

#include <cstdint>

#include "frame/posix/keyed_hash.h"

namespace zelvik::platform::posix {

constexpr const char* kUserKeyFileName = ".zelvik.key";

struct UserKey {
  // With neither `present` nor `error` there is no place for a key: no home
  // directory, or one the user cannot write a file into.
  bool present = false;
  // Why the key file that is there cannot be used (an errno value): EACCES
  // for a file that is not the user's own with mode 0600, ELOOP for a
  // symbolic link, EINVAL for contents that are no key; or why it could not
  // be read.
  int error = 0;
  uint8_t bytes[kHashKeyBytes] = {};
  char path[4096] = {};  // of the key file, for messages
};

// The key in `home`, made first when there is none there. A new key is
// written whole to a file of its own and linked to the key file's name
// only then, so that processes which make one at once agree on the first,
// and none ever reads one half-written.
UserKey userKeyIn(const char* home);

// The key in the home directory of the passwd entry of the effective user.
UserKey userKey();

}  // namespace zelvik::platform::posix
