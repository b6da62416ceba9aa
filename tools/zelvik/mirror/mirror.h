// What a mirror knows and does between its channel and its hash: what
// changed here and is yet to be sent, the last entry of the hash's stream it
// read, and each step of the exchange (a look at the channel, the whole
// comparison, a send, following the changes of other mirrors), each saying
// whether it went through, lost the connection or met what the mirror cannot
// get past.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mirror/mirror_channel.h"
#include "mirror/mirror_hash.h"
#include "mirror/mirror_report.h"
#include "mirror/mirror_settings.h"
#include "mirror/redis_link.h"

namespace zelvik_tool {

enum class Step { done, lost, failed };

class Mirror {
 public:
  Mirror(MirrorChannel channel, const MirrorSettings& options, MirrorReport& report);

  // Looks at the channel; what changed joins what is to be sent.
  void look();

  // The whole comparison: what changed here goes to Redis, what the hash
  // holds otherwise comes here. `first` for the first one of the run, where
  // a key in both takes the hash's value unless --prefer-local.
  Step merge(RedisLink& link, bool first);

  // Sends what changed here since it was last sent.
  Step sendPending(RedisLink& link);

  // Asks for the changes after the last entry read.
  Step askChanges(RedisLink& follower);

  // Stores the changes of other mirrors that a reply to askChanges on
  // `follower` brought.
  Step follow(RedisLink& link, RedisLink& follower, const redisReply* reply);

  // What a call on `link` that returned nothing means: the connection lost,
  // or a reply that the mirror cannot get past. problem() says why.
  Step failure(RedisLink& link);

  const MirrorCounts& totals() const { return totals_; }
  const std::string& problem() const { return problem_; }

 private:
  // Stores what the hash holds for each key, where the channel holds
  // something else; a value the channel cannot hold is told once and
  // skipped.
  void storeFromHash(const std::vector<std::pair<std::string, std::optional<std::string>>>& values);

  std::string whyRefused(zelvik::Status status, const std::optional<std::string>& value) const;

  MirrorChannel channel_;
  MirrorHash hash_;
  const MirrorSettings& options_;
  MirrorReport& report_;
  std::map<std::string, Change> pending_;  // changed here, not yet taken by Redis
  std::map<std::string, std::optional<std::string>> skippedValues_;
  EntryId lastEntry_;
  MirrorCounts totals_;
  std::string problem_;
  bool damageTold_ = false;
};

}  // namespace zelvik_tool
