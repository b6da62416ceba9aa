/*
 * Builds file names from a kind and a name, reads them back, and forms the names of two
 * directories. Writing and reading share one prefix builder and one test of which bytes stand as
 * they are, so a change to either shifts both directions together. Every file name formed carries
 * the effective uid at the time of the call.
 */
#include "frame/posix/object_name.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zelvik::platform::posix {
namespace {

// Spelled out as ranges because isalnum follows the locale, and processes under different locales
// must form the same name.
bool passesUnescaped(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_' || byte == '-';
}

int hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;  // formObjectName writes upper-case digits only
}

int formPrefix(ObjectKind kind, char* out) {
  return std::snprintf(out, kObjectNameBytes, "zelvik.%u.%c.", static_cast<unsigned>(geteuid()),
                       static_cast<char>(kind));
}

}  // namespace

bool formObjectName(ObjectKind kind, const char* name, char* out) {
  if (name == nullptr || name[0] == '\0') return false;
  const int prefix = formPrefix(kind, out);
  if (prefix < 0) return false;
  static const char hexDigits[] = "0123456789ABCDEF";
  size_t length = static_cast<size_t>(prefix);
  for (const char* at = name; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    const size_t needed = passesUnescaped(byte) ? 1 : 3;
    // One byte stays free for the NUL: an escape still fits at length 252 and is refused at 253.
    // After a refusal `out` may have no NUL.
    if (length + needed >= kObjectNameBytes) return false;
    if (needed == 1) {
      out[length++] = static_cast<char>(byte);
    } else {
      out[length++] = '%';
      out[length++] = hexDigits[byte >> 4];
      out[length++] = hexDigits[byte & 0x0F];
    }
  }
  out[length] = '\0';
  return true;
}

bool parseObjectName(ObjectKind kind, const char* objectName, char* out) {
  char prefix[kObjectNameBytes];
  const int prefixLength = formPrefix(kind, prefix);
  if (prefixLength < 0 || std::strncmp(objectName, prefix, static_cast<size_t>(prefixLength)) != 0) return false;
  size_t length = 0;
  for (const char* at = objectName + prefixLength; *at != '\0'; ++at) {
    if (length + 1 >= kObjectNameBytes) return false;
    const auto byte = static_cast<unsigned char>(*at);
    if (passesUnescaped(byte)) {
      out[length++] = static_cast<char>(byte);
      continue;
    }
    // at[2] is looked at only once at[1] has proved a digit, so a name ending in "%" is not read
    // past its NUL.
    const int high = byte == '%' ? hexDigitValue(at[1]) : -1;
    const int low = high < 0 ? -1 : hexDigitValue(at[2]);
    const auto decoded = static_cast<unsigned char>(high * 16 + low);
    // Only the escapes that formObjectName writes: of a byte that would not
    // pass as it is, and never of a NUL.
    if (low < 0 || decoded == 0 || passesUnescaped(decoded)) return false;
    out[length++] = static_cast<char>(decoded);
    at += 2;
  }
  out[length] = '\0';
  return length > 0;
}

void formPrivateDirectoryName(const uint8_t (&key)[kHashKeyBytes], const char* bootId, unsigned generation,
                              char* out) {
  char message[kObjectNameBytes];
  std::snprintf(message, sizeof message, "%s/%u", bootId, generation);
  const uint64_t hash = keyedHash(key, message, std::strlen(message));
  // Zero padding keeps the hash at 16 digits, so 0x2a gives fourteen zeros and then 2a.
  std::snprintf(out, kObjectNameBytes, "zelvik.%u.%016llx", static_cast<unsigned>(geteuid()),
                static_cast<unsigned long long>(hash));
}

void formSharedLockDirectoryName(char* out) {
  // The word "locks" is no run of 16 hex digits, so this name cannot equal a private directory's.
  std::snprintf(out, kObjectNameBytes, "zelvik.%u.locks", static_cast<unsigned>(geteuid()));
}

}  // namespace zelvik::platform::posix
