#include "frame/posix/user_key.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frame/platform.h"

namespace zelvik::platform::posix {
namespace {

constexpr size_t kKeyFileBytes = 2 * kHashKeyBytes + 1;  // the hex digits and '\n'
constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char digit) {
  for (int value = 0; value < 16; ++value) {
    if (kHexDigits[value] == digit) return value;
  }
  return -1;
}

// Sets why the user's key cannot be had, and says it in words.
__attribute__((format(printf, 3, 4))) void refuse(UserKey* key, int error, const char* format, ...) {
  key->error = error;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(key->problem, sizeof key->problem, format, arguments);
  va_end(arguments);
}

OsErrorText wordsFor(int error) { return describeOsError(static_cast<OsError>(error)); }

int fillRandom(uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0 && errno != EINTR) return errno;
    if (got > 0) filled += static_cast<size_t>(got);
  }
  return 0;
}

int writeWhole(int file, const char* text, size_t bytes) {
  while (bytes > 0) {
    const ssize_t written = write(file, text, bytes);
    if (written < 0 && errno != EINTR) return errno;
    if (written > 0) {
      text += written;
      bytes -= static_cast<size_t>(written);
    }
  }
  return 0;
}

// Writes a new key to a file of its own, on disk before it gets its name,
// and gives it the key file's name unless another process did first.
int makeKey(int home) {
  uint8_t key[kHashKeyBytes];
  uint8_t suffix[8];
  if (int error = fillRandom(key, sizeof key); error != 0) return error;
  if (int error = fillRandom(suffix, sizeof suffix); error != 0) return error;
  char text[kKeyFileBytes];
  for (size_t i = 0; i < kHashKeyBytes; ++i) {
    text[2 * i] = kHexDigits[key[i] >> 4];
    text[2 * i + 1] = kHexDigits[key[i] & 0x0F];
  }
  text[kKeyFileBytes - 1] = '\n';
  char draft[64];
  std::snprintf(draft, sizeof draft, "%s.%02x%02x%02x%02x%02x%02x%02x%02x", kUserKeyFileName, suffix[0], suffix[1],
                suffix[2], suffix[3], suffix[4], suffix[5], suffix[6], suffix[7]);
  const int file = openat(home, draft, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return errno;
  int error = fchmod(file, 0600) == 0 ? 0 : errno;
  if (error == 0) error = writeWhole(file, text, sizeof text);
  if (error == 0 && fsync(file) != 0) error = errno;
  close(file);
  if (error == 0 && linkat(home, draft, home, kUserKeyFileName, 0) != 0 && errno != EEXIST) error = errno;
  unlinkat(home, draft, 0);
  return error;
}

// The words for what makes the open key file no key of the user's, or null
// when it is one; a key that others may read is no secret, and one they may
// write is no longer the user's own.
const char* whyNotTheUsers(const struct stat& status, char (&why)[64]) {
  if (!S_ISREG(status.st_mode)) return "it is not a plain file";
  if (status.st_uid != geteuid()) {
    std::snprintf(why, sizeof why, "it belongs to uid %u", static_cast<unsigned>(status.st_uid));
    return why;
  }
  if ((status.st_mode & 07777) != 0600) {
    std::snprintf(why, sizeof why, "its mode is %04o, not 0600", static_cast<unsigned>(status.st_mode & 07777));
    return why;
  }
  return nullptr;
}

// Reads the key from the open key file, checked on the descriptor that it
// is read through.
void readKey(int file, UserKey* key) {
  constexpr const char* kRemedy = "; remove it, and the next process makes a new one";
  struct stat status;
  if (fstat(file, &status) != 0) {
    const int error = errno;
    refuse(key, error, "cannot read the key %s: %s", key->path, wordsFor(error).text);
    return;
  }
  char why[64];
  if (const char* notTheUsers = whyNotTheUsers(status, why); notTheUsers != nullptr) {
    refuse(key, EACCES, "cannot use the key %s: %s%s", key->path, notTheUsers, kRemedy);
    return;
  }
  char text[kKeyFileBytes + 1];
  ssize_t got;
  do {
    got = read(file, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    refuse(key, error, "cannot read the key %s: %s", key->path, wordsFor(error).text);
    return;
  }
  bool isKey = static_cast<size_t>(got) == kKeyFileBytes && text[kKeyFileBytes - 1] == '\n';
  for (size_t i = 0; isKey && i < kHashKeyBytes; ++i) {
    const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
    isKey = high >= 0 && low >= 0;
    if (isKey) key->bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (!isKey) {
    refuse(key, EINVAL, "cannot use the key %s: it holds no key (32 hex digits and a line end)%s", key->path, kRemedy);
    return;
  }
  key->present = true;
}

int openKeyFile(int home) {
  return openat(home, kUserKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Whether the home, of which `status` tells, is closed to every other user:
// the user's or root's, and writable by its owner alone. Says why not in
// `key`.
bool isClosedToOthers(const char* home, const struct stat& status, UserKey* key) {
  if (status.st_uid != geteuid() && status.st_uid != 0) {
    refuse(key, EACCES, "will not keep a key in %s: it belongs to uid %u, who could replace the key", home,
           static_cast<unsigned>(status.st_uid));
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refuse(key, EACCES,
           "will not keep a key in %s: other users may write to it (mode %04o) and so replace the key; make it "
           "writable by its owner only (chmod go-w %s)",
           home, static_cast<unsigned>(status.st_mode & 07777), home);
    return false;
  }
  return true;
}

// The key in the home open as `home`, which is closed to other users and of
// which `status` tells; made when it is the user's own home and has none.
void readOrMakeKey(int home, const struct stat& status, UserKey* key) {
  int file = openKeyFile(home);
  int error = file < 0 ? errno : 0;
  if (error == ENOENT) {
    // A home of root's with no key in it is no place for one: the user
    // cannot write into it, and no other user can change that.
    if (status.st_uid != geteuid()) return;
    error = makeKey(home);
    if (error != 0) {
      refuse(key, error, "cannot make the key %s: %s; no channel opens until it can be made", key->path,
             wordsFor(error).text);
      return;
    }
    file = openKeyFile(home);
    error = file < 0 ? errno : 0;
  }
  if (error == ELOOP) {
    refuse(key, error, "cannot use the key %s: it is a symbolic link; remove it, and the next process makes a new one",
           key->path);
  } else if (error != 0) {
    refuse(key, error, "cannot read the key %s: %s", key->path, wordsFor(error).text);
  } else {
    readKey(file, key);
    close(file);
  }
}

}  // namespace

UserKey userKeyIn(const char* home) {
  UserKey key;
  const size_t homeLength = std::strlen(home);
  const bool endsInSeparator = homeLength > 0 && home[homeLength - 1] == '/';
  std::snprintf(key.path, sizeof key.path, "%s%s%s", home, endsInSeparator ? "" : "/", kUserKeyFileName);
  // A path descriptor needs no right to read the home, only to reach it; a
  // home that cannot be reached is no place for a key.
  const int directory = open(home, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR && error != EACCES) {
      refuse(&key, error, "cannot open the home directory %s: %s", home, wordsFor(error).text);
    }
    return key;
  }
  struct stat status;
  if (fstat(directory, &status) != 0) {
    const int error = errno;
    refuse(&key, error, "cannot open the home directory %s: %s", home, wordsFor(error).text);
  } else if (isClosedToOthers(home, status, &key)) {
    readOrMakeKey(directory, status, &key);
  }
  close(directory);
  return key;
}

UserKey userKey() {
  UserKey none;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  for (size = size > 0 ? size : 16384; size <= (1 << 20); size *= 2) {
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (buffer == nullptr) break;
    passwd entry;
    passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.get(), static_cast<size_t>(size), &found);
    if (error == ERANGE) continue;
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return userKeyIn(found->pw_dir);
    // No entry for the user (which some systems report as one of these
    // errors), or one without a home: no place.
    if (error != 0 && error != ENOENT && error != ESRCH && error != EBADF && error != EPERM) {
      refuse(&none, error, "cannot look up the home directory of uid %u: %s", static_cast<unsigned>(geteuid()),
             wordsFor(error).text);
    }
    return none;
  }
  refuse(&none, ENOMEM, "cannot look up the home directory of uid %u: %s", static_cast<unsigned>(geteuid()),
         wordsFor(ENOMEM).text);
  return none;
}

}  // namespace zelvik::platform::posix
