#include "frame/posix/user_key.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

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

// Whether an error says that there is no place for a key for this user, as
// against an attempt that failed this time. A process that took a passing
// failure for no place would keep its objects apart from those of the
// user's other processes.
bool isNoPlace(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS ||
         error == ENOSPC || error == EDQUOT;
}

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

// Reads the key from the open key file; 0 or why it is no key of the user's.
int readKey(int file, UserKey* key) {
  struct stat status;
  if (fstat(file, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 07777) != 0600) return EACCES;
  char text[kKeyFileBytes + 1];
  ssize_t got;
  do {
    got = read(file, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  if (static_cast<size_t>(got) != kKeyFileBytes || text[kKeyFileBytes - 1] != '\n') return EINVAL;
  for (size_t i = 0; i < kHashKeyBytes; ++i) {
    const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return EINVAL;
    key->bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return 0;
}

int openKeyFile(int home) {
  return openat(home, kUserKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

UserKey userKeyIn(const char* home) {
  UserKey key;
  const size_t homeLength = std::strlen(home);
  const bool endsInSeparator = homeLength > 0 && home[homeLength - 1] == '/';
  std::snprintf(key.path, sizeof key.path, "%s%s%s", home, endsInSeparator ? "" : "/", kUserKeyFileName);
  const int directory = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    if (!isNoPlace(errno)) key.error = errno;
    return key;
  }
  int file = openKeyFile(directory);
  int error = file < 0 ? errno : 0;
  if (error == ENOENT) {
    error = makeKey(directory);
    if (error != 0) {
      if (!isNoPlace(error)) key.error = error;
      close(directory);
      return key;
    }
    file = openKeyFile(directory);
    error = file < 0 ? errno : 0;
  }
  close(directory);
  key.error = error != 0 ? error : readKey(file, &key);
  if (file >= 0) close(file);
  key.present = key.error == 0;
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
    if (error != 0 && error != ENOENT && error != ESRCH && error != EBADF && error != EPERM) none.error = error;
    return none;
  }
  none.error = ENOMEM;
  return none;
}

}  // namespace zelvik::platform::posix
