// Directories of the user's own in a directory that every user may make
// names in, where another user may have put something under the name first.
// Who may call: any thread.
#pragma once

struct stat;

namespace zelvik::platform::posix {

// Whether what `status` tells of is a directory in which no one but the
// user can have put anything: the user's own, and closed to everyone else.
// Only the user's own bits may be missing, which a umask can take away.
bool isOwnDirectory(const struct stat& status);

// Makes the directory `name` in `parent` with mode 0700 when it is absent,
// and opens it, without following a symbolic link and without waiting (a
// FIFO in the way must not stop the open). Only an own directory is used,
// made 0700 again when a umask took its owner's bits away. Returns 0 with its
// descriptor in `directory`, or why it cannot be had: EACCES for what is not
// an own directory, or cannot be opened for want of permission; ELOOP or
// ENOTDIR for a link or a file; ENOENT when it was removed just then.
int openOwnDirectory(int parent, const char* name, int* directory);

}  // namespace zelvik::platform::posix
