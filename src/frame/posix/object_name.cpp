#include "frame/posix/object_name.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zelvik::platform::posix {
namespace {

bool passesUnescaped(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_' || byte == '-';
}

}  // namespace

bool formObjectName(ObjectKind kind, const char* name, char* out) {
  if (name == nullptr || name[0] == '\0') return false;
  const int prefix = std::snprintf(out, kObjectNameBytes, "zelvik.%u.%c.", static_cast<unsigned>(geteuid()),
                                   static_cast<char>(kind));
  if (prefix < 0) return false;
  static const char hexDigits[] = "0123456789ABCDEF";
  size_t length = static_cast<size_t>(prefix);
  for (const char* at = name; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    const size_t needed = passesUnescaped(byte) ? 1 : 3;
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

void formPrivateDirectoryName(const uint8_t (&key)[kHashKeyBytes], const char* bootId, char* out) {
  const uint64_t hash = keyedHash(key, bootId, std::strlen(bootId));
  std::snprintf(out, kObjectNameBytes, "zelvik.%u.%016llx", static_cast<unsigned>(geteuid()),
                static_cast<unsigned long long>(hash));
}

void formSharedLockDirectoryName(char* out) {
  std::snprintf(out, kObjectNameBytes, "zelvik.%u.locks", static_cast<unsigned>(geteuid()));
}

}  // namespace zelvik::platform::posix
