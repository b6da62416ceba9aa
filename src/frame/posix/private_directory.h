// The user's private directory in the shared memory directory, found or
// made so that every process of the user settles on the same one.
//
// Its name (object_name.h) can be told only with the user's key, but every
// user sees it in a listing while it exists, and once it is gone (the
// machine's login manager may remove a user's objects there at their last
// logout) another user who noted it can make a directory or file of that
// name, which only its maker or root may remove. So the name comes in
// generations, each keyed: one in the way sends the user on to the next,
// which the other user cannot tell from the names seen. Every process of the
// user looks at all the generations and settles on the latest that is the
// user's own, or, when none is, makes the one after the latest in the way.
// A process that made one looks again afterwards, and moves on when another
// process of the user settled later in the meantime: so an earlier
// generation that is freed again never splits the user's processes, and
// processes that start at once meet in one directory.
//
// Who may call: any thread.
#pragma once

#include <cstdint>

#include "frame/posix/keyed_hash.h"

namespace zelvik::platform::posix {

// How many generations a boot of the machine may use up before the user's
// channels cannot be opened (another user would have to take each of them
// after seeing it, while it was gone).
constexpr unsigned kPrivateDirectoryGenerations = 32;

// Opens the user's private directory in `shared` (at `sharedPath`), made
// with mode 0700 when none of the generations of the name from `key` and
// `bootId` is the user's. A directory of the user's own is made 0700 again
// when a umask took its owner's bits away; one that is not theirs, or that
// others may enter, is passed over. Writes the directory's descriptor into
// `directory` and its path into `path` (kObjectNameBytes). Tells the user on
// standard error when a name of another's was in the way, and when none
// could be had. Returns 0, or why there is none (an errno value).
int openPrivateDirectory(int shared, const char* sharedPath, const uint8_t (&key)[kHashKeyBytes], const char* bootId,
                         int* directory, char* path);

}  // namespace zelvik::platform::posix
