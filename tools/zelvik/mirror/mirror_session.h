// A mirror's connections to Redis, and its loop: reaching Redis and
// merging, then looking at the channel every interval and following the
// changes of other mirrors in between, until an interrupt; after an outage it
// reaches Redis again with growing pauses.
#pragma once

#include <memory>

#include "mirror/mirror.h"

namespace zelvik_tool {

// The mirror's two connections: one that sends and reads, and one that
// waits on the stream for the changes of other mirrors.
class MirrorSession {
 public:
  MirrorSession(Mirror& mirror, const MirrorSettings& options, MirrorReport& report)
      : mirror_(mirror), options_(options), report_(report) {}

  // Connects and merges, trying again with growing pauses until it works
  // or an interrupt comes. False when it will not work: the mirror failed.
  bool reach();

  // Until an interrupt: looks at the channel every interval, and between
  // two looks waits for the stream. False when the mirror failed.
  bool run();

 private:
  Mirror& mirror_;
  const MirrorSettings& options_;
  MirrorReport& report_;
  std::unique_ptr<RedisLink> commands_;
  std::unique_ptr<RedisLink> follower_;
  bool mergedOnce_ = false;
};

}  // namespace zelvik_tool
