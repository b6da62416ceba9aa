#include "frame/posix/private_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/posix/object_name.h"
#include "frame/posix/own_directory.h"
#include "frame/posix/user_notice.h"

namespace zelvik::platform::posix {
namespace {

// How often the user's processes may find the generations changed between
// their look and their claim before one gives up: each time needs another
// process to make or remove a name just then.
constexpr int kClaimAttempts = 8;

// The generations of one user's name in one shared directory.
struct Names {
  int shared;
  const uint8_t (&key)[kHashKeyBytes];
  const char* bootId;

  void form(int generation, char* out) const {
    formPrivateDirectoryName(key, bootId, static_cast<unsigned>(generation), out);
  }
};

// What a look at every generation found: the latest that is the user's, and
// the latest that something else is in the way of (-1 for none).
struct Survey {
  int latestOwn = -1;
  int latestInTheWay = -1;
  uid_t inTheWayOwner = 0;

  // The generation for the user: the latest of theirs, or else the first
  // after every name in the way, so that no name another user has seen is
  // made again.
  int chosen() const { return latestOwn >= 0 ? latestOwn : latestInTheWay + 1; }
};

// Returns 0, or why a name could not be looked at.
int survey(const Names& names, Survey* found) {
  *found = Survey{};
  for (int generation = 0; generation < static_cast<int>(kPrivateDirectoryGenerations); ++generation) {
    char name[kObjectNameBytes];
    names.form(generation, name);
    struct stat status;
    if (fstatat(names.shared, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
    } else if (isOwnDirectory(status)) {
      found->latestOwn = generation;
    } else {
      found->latestInTheWay = generation;
      found->inTheWayOwner = status.st_uid;
    }
  }
  return 0;
}

// What claim() found when the name was no longer what the survey saw.
constexpr int kChanged = -1;

// Opens the directory `name`, made when absent: 0 with its descriptor in
// `directory`, kChanged when it is gone or not the user's own (removed,
// made or taken since the survey), or why it cannot be had.
int claim(int shared, const char* name, int* directory) {
  const int error = openOwnDirectory(shared, name, directory);
  return error == ENOENT || error == ELOOP || error == ENOTDIR || error == EACCES ? kChanged : error;
}

}  // namespace

int openPrivateDirectory(int shared, const char* sharedPath, const uint8_t (&key)[kHashKeyBytes], const char* bootId,
                         int* directory, char* path) {
  const Names names{shared, key, bootId};
  char name[kObjectNameBytes] = {};
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    Survey before;
    if (const int error = survey(names, &before); error != 0) return error;
    const int generation = before.chosen();
    if (generation >= static_cast<int>(kPrivateDirectoryGenerations)) {
      tellUserOnce("every name of this user's (uid %u) private directory in %s is taken, the last by uid %u; no "
                   "channel opens until root removes them or the machine restarts",
                   static_cast<unsigned>(geteuid()), sharedPath, static_cast<unsigned>(before.inTheWayOwner));
      return EACCES;
    }
    names.form(generation, name);
    const int length = std::snprintf(path, kObjectNameBytes, "%s/%s", sharedPath, name);
    if (length < 0 || static_cast<size_t>(length) >= kObjectNameBytes) return ENAMETOOLONG;
    int opened = -1;
    const int error = claim(shared, name, &opened);
    if (error == kChanged) continue;
    if (error != 0) return error;
    // Another process of the user may have settled on a later generation
    // since the survey, when the one chosen here was freed just then.
    Survey after;
    const int looked = survey(names, &after);
    if (looked == 0 && after.latestOwn == generation) {
      if (before.latestInTheWay >= 0 && before.latestInTheWay < generation) {
        char inTheWay[kObjectNameBytes];
        names.form(before.latestInTheWay, inTheWay);
        tellUserOnce("%s/%s (owned by uid %u) is in the way of this user's (uid %u) private directory; this user's "
                     "processes keep their channels in %s instead",
                     sharedPath, inTheWay, static_cast<unsigned>(before.inTheWayOwner),
                     static_cast<unsigned>(geteuid()), path);
      }
      *directory = opened;
      return 0;
    }
    close(opened);
    if (looked != 0) return looked;
  }
  tellUserOnce("cannot settle on a private directory for this user (uid %u) in %s: the last tried, %s, kept "
               "changing or could not be opened",
               static_cast<unsigned>(geteuid()), sharedPath, name);
  return EAGAIN;
}

}  // namespace zelvik::platform::posix
