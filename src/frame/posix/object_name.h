// The names of the POSIX objects that stand for the library's named kernel
// objects, and of the directories they are kept in (object_directories.h
// opens those). Who may call: any thread; the functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/posix/keyed_hash.h"

namespace zelvik::platform::posix {

// Where POSIX shared memory lives on Linux: one tmpfs for the whole machine,
// in which every user may make a name.
constexpr const char* kSharedMemoryDirectory = "/dev/shm";

// What an object is: the kinds live apart, so that a mapping and a mutex of
// one name never meet, and a registry section never meets either.
enum class ObjectKind : char { mapping = 'm', mutex = 'x', section = 's' };

// Room for a file name of NAME_MAX bytes and its NUL.
constexpr size_t kObjectNameBytes = 256;

// Writes "zelvik.<uid>.<kind>.<escaped name>" into `out` (kObjectNameBytes).
// The escaping keeps letters, digits, '_' and '-' and writes every other byte
// as '%' and two upper-case hex digits, so the result holds no '/', no "..",
// no blank and no byte above 0x7F, and two different names never give one
// object name. The user id keeps the objects of different users apart, as the
// per-session namespace of Windows does. Refuses (false) a null or empty name
// and one whose object name would not fit in a file name.
bool formObjectName(ObjectKind kind, const char* name, char* out);

// The way back: writes the name that `objectName` was formed from into `out`
// (kObjectNameBytes) when it is an object name of this kind and this user
// that formObjectName gives; false for any other file name.
bool parseObjectName(ObjectKind kind, const char* objectName, char* out);

// The user's private directory in kSharedMemoryDirectory:
// "zelvik.<uid>.<16 hex digits>", the digits the keyed hash, under the
// user's key, of `bootId`, the text that names this boot of the machine, and
// of `generation`. Only the user can tell the name before the directory
// exists; the name of the next boot, before which another user could make
// it, changes; and a user whose directory another user took after seeing it
// moves on to the next generation, whose name that user cannot tell from
// the ones seen.
void formPrivateDirectoryName(const uint8_t (&key)[kHashKeyBytes], const char* bootId, unsigned generation,
                              char* out);

// The two directories in the private directory, made with it: the objects'
// and the lock files'. Nothing else is ever made in the private directory
// itself, so that its size and times, which every user can see, do not
// change as channels open and close.
constexpr const char* kPrivateObjectDirectoryName = "objects";
constexpr const char* kPrivateLockDirectoryName = "locks";

// The directory of the lock files of a user without a private directory:
// "zelvik.<uid>.locks" in kSharedMemoryDirectory (written into `out`,
// kObjectNameBytes).
void formSharedLockDirectoryName(char* out);

}  // namespace zelvik::platform::posix
