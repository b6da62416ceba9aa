// The user's key: 16 random bytes, kept as 32 hex digits and a line end in
// the file ".zelvik.key" of the home directory that the user's passwd entry
// names, which every process of the user finds whatever its environment
// says (a login shell, a service and a cron job may differ in $HOME, or
// lack it). The key keeps the user's objects where no other user can guess
// (object_directories.h).
//
// Whoever can write the key decides where the user's channels are, so a key
// is used only where no other user can have put or changed it, as ssh holds
// its keys: the home must belong to the user (or to root) and be writable by
// its owner alone, the sticky bit being no help (in a sticky home another
// user can still put a file or link of theirs under the key's name, and stop
// every open), and the key file
// must be a plain file of the user's own with mode 0600, opened without
// following a symbolic link and checked on the descriptor it is read
// through, so that nothing can change between the check and the read.
// Who may call: any thread.
#pragma once

#include <cstdint>

#include "frame/posix/keyed_hash.h"

namespace zelvik::platform::posix {

constexpr const char* kUserKeyFileName = ".zelvik.key";

struct UserKey {
  // With neither `present` nor `error` there is no place for a key, which no
  // other user can bring about: no home directory (none in the passwd entry,
  // none at its path, or one that this process may not reach, as a service
  // under systemd's ProtectHome=yes), or a home of root's with no key in it,
  // in which a user other than root cannot make one.
  bool present = false;
  // Why the user has a home but no key to use (an errno value), which
  // `problem` says in words with what to do: EACCES for a home that another
  // user may write to or owns, or a key file that is not the user's own
  // with mode 0600; ELOOP for a symbolic link; EINVAL for contents that are
  // no key; or why the key could not be read or made (ENOSPC, EROFS, EIO...).
  int error = 0;
  uint8_t bytes[kHashKeyBytes] = {};
  char path[4096] = {};  // of the key file
  // "cannot use the key /home/ann/.zelvik.key: ..." and the like, without
  // the line's "zelvik: " and end; empty unless `error` is set.
  char problem[4096 + 256] = {};
};

// The key in `home`, made first when there is none there. A new key is
// written whole to a file of its own and linked to the key file's name
// only then, so that processes which make one at once agree on the first,
// and none ever reads one half-written.
UserKey userKeyIn(const char* home);

// The key in the home directory of the passwd entry of the effective user.
UserKey userKey();

}  // namespace zelvik::platform::posix
