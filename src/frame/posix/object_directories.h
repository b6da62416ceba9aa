// Where the user's objects and their lock files are kept.
//
// Every user may make any name in /dev/shm, so names there that another
// user can guess can be taken first: a file or directory of theirs under
// the name of one of the user's objects or lock directory would keep the
// user from their channels for good, since the sticky directory lets only
// its owner (or root) remove it. A user who has a key (user_key.h) keeps
// everything in a directory of their own whose name only they can tell
// (private_directory.h), closed to everyone else, so that nothing inside can
// be seen or taken: the objects in "objects" and the lock files in "locks"
// in it, so that the directory itself, which every user sees, keeps its size
// and times. The library never removes it, since another user who saw its
// name could take it once it was gone. A user with a home but no key to use
// there (one that another user could have written, or that cannot be made
// or read) has no place at all, and every open fails: never the names that
// can be taken. Only a user without a home (user_key.h) has the objects in
// /dev/shm under their object names and the lock files in a directory
// there, as names that can be taken; then an object in the way is named to
// the user on standard error, with its owner and how to remove it.
//
// Every process of the user finds the same place: it follows from the passwd
// entry, the key, the boot and what is in /dev/shm alone. Who may call: any
// thread.
#pragma once

#include "frame/posix/object_name.h"

namespace zelvik::platform::posix {

struct ObjectDirectories {
  int objects = -1;  // descriptor of the objects' directory
  int locks = -1;    // of the lock files' directory
  int error = 0;     // why there are none, an errno value
  bool isPrivate = false;
  char objectsPath[kObjectNameBytes] = {};  // for messages, and for listing the objects
  char locksPath[kObjectNameBytes] = {};
};

// The user's directories, found or made at the first call in the process;
// those of the effective user at that time. When there are none, the user
// is told why on standard error, and every later call gives the same error.
const ObjectDirectories& objectDirectories();

// Tells the user on standard error, once for the process, what sits at
// `name` in the directory `directory` (at `directoryPath`) where the user
// needs an object of their own: its path, its owner and how to remove it.
// Says nothing when the name is free or holds a plain file of the user's
// (or with `wantsDirectory` a directory of the user's own, own_directory.h).
void reportWhatIsInTheWay(int directory, const char* directoryPath, const char* name, bool wantsDirectory);

}  // namespace zelvik::platform::posix
