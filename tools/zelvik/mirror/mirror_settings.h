// What a mirror is asked to do: which channel, which Redis and hash, how
// often it looks, and which way the pairs go.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/open_channel.h"
#include "mirror/redis_url.h"

namespace zelvik_tool {

constexpr int32_t kDefaultMirrorIntervalMs = 50;

// The password when the URL has none, so that it need not stand on a
// command line, where other users of the machine can read it.
constexpr const char* kRedisPasswordVariable = "ZELVIK_REDIS_PASSWORD";

struct MirrorSettings {
  std::string channel;
  RedisUrl redis;
  std::string hash;
  int32_t intervalMs = kDefaultMirrorIntervalMs;
  int32_t megabytes = kDefaultMegabytes;
  bool once = false;
  bool readOnly = false;
  bool preferLocal = false;
  bool json = false;  // progress and problems as JSON Lines
};

}  // namespace zelvik_tool
