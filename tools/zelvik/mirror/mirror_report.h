// What the mirror tells while it runs: progress and problems as lines on
// standard error for people, or with --json as JSON Lines on standard output
// for machines, with the fields of the tool's JSON (see the README). No
// line holds the Redis password: Redis is named by RedisUrl::shown().
#pragma once

#include <cstdint>
#include <string>

namespace zelvik_tool {

struct MirrorCounts {
  int64_t sent = 0;      // changes that Redis took from this channel
  int64_t received = 0;  // changes from Redis stored in this channel
  int64_t skipped = 0;   // values from Redis that this channel cannot hold
};

class MirrorReport {
 public:
  MirrorReport(bool json, std::string channel, std::string hash, std::string redis)
      : json_(json), channel_(std::move(channel)), hash_(std::move(hash)), redis_(std::move(redis)) {}

  void started(int32_t intervalMs, bool readOnly, bool once);
  void connected();
  // A whole comparison of the channel and the hash, at the start and after
  // each reconnection, and what it changed.
  void merged(const MirrorCounts& counts);
  // The connection to Redis failed; the mirror connects again at once.
  void lost(const std::string& problem);
  // Redis could not be reached; the mirror tries again after `retryMs`.
  void unreachable(const std::string& problem, int32_t retryMs);
  void skipped(const std::string& key, const std::string& why);
  void damaged();
  void stopped(const MirrorCounts& totals);
  // The mirror ends: what it cannot get past.
  void failed(const std::string& problem);

 private:
  void text(const std::string& line) const;
  std::string counted(const MirrorCounts& counts) const;

  bool json_;
  std::string channel_;
  std::string hash_;
  std::string redis_;
};

}  // namespace zelvik_tool
