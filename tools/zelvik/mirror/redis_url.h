// Where the mirror finds Redis: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB].
// The password is a secret: it goes to the server and nowhere else, so
// nothing the tool prints is made from the URL itself, only from `shown`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelvik_tool {

struct RedisUrl {
  std::string host;
  int32_t port = 6379;
  int32_t database = 0;
  std::string user;      // empty: the default user
  std::string password;  // empty: none
  // The URL without user and password: redis://HOST:PORT/DB, for messages.
  std::string shown() const;
};

// Parses `text`; nothing, with `problem` saying why, when it is no redis://
// URL. rediss:// (TLS) is refused: the Redis client is built without TLS.
// The problem never repeats the text, which may hold the password.
std::optional<RedisUrl> parseRedisUrl(const std::string& text, std::string& problem);

}  // namespace zelvik_tool
