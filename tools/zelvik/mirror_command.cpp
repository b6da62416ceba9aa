// zelvik mirror: keeps a channel and a Redis hash in step, both ways.
//
// Every interval the mirror looks at the channel and sends what local
// processes changed to Redis; between two looks it waits on the hash's
// stream for the changes of other mirrors and stores them here. Redis is the
// judge: a change is made there by a script, in the order changes arrive,
// and every mirror stores what the hash holds. At the start, and after each
// time Redis could not be reached, the mirror compares the whole hash with
// the channel, which also serves when Redis came back without its data.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "help.h"
#include "host.h"
#include "host_network.h"
#include "interrupt.h"
#include "messages.h"
#include "mirror_channel.h"
#include "mirror_hash.h"
#include "mirror_report.h"
#include "redis_link.h"
#include "redis_url.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

constexpr int32_t kDefaultIntervalMs = 50;
// The mirror waits for the stream on its own clock, at most this long at a
// time, so that Ctrl-C and the next look at the channel are never far away.
// Redis ends a read that waits on a stream only at its own tick (10 a second
// by default), too coarse for the interval: the read waits long on the
// server, and the mirror waits on its socket.
constexpr int32_t kLongestWaitMs = 200;
constexpr int32_t kStreamWaitMs = 1000;
// How long a reply may take before the connection counts as lost (and a
// second more for each MiB of a large one).
constexpr int32_t kReplyTimeoutMs = 5000;
// The pauses between two tries to reach Redis: doubling from the first to
// the last.
constexpr int32_t kFirstRetryMs = 100;
constexpr int32_t kLastRetryMs = 5000;

// The password when the URL has none, so that it need not stand on a
// command line, where other users of the machine can read it.
constexpr const char* kPasswordVariable = "ZELVIK_REDIS_PASSWORD";

struct MirrorOptions {
  std::string channel;
  RedisUrl redis;
  std::string hash;
  int32_t intervalMs = kDefaultIntervalMs;
  int32_t megabytes = kDefaultMegabytes;
  bool once = false;
  bool readOnly = false;
  bool preferLocal = false;
};

// A mirror's name in the stream, which tells its own entries from those of
// others: unique among the mirrors of a hash, whichever machine they run on.
std::string mirrorId() {
  std::random_device random;
  const uint64_t salt = (uint64_t{random()} << 32) ^ random();
  return host::machineName() + "/" + std::to_string(host::processId()) + "/" + std::to_string(salt);
}

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class Step { done, lost, failed };

class Mirror {
 public:
  Mirror(MirrorChannel channel, const MirrorOptions& options, MirrorReport& report)
      : channel_(std::move(channel)), hash_(options.hash, mirrorId()), options_(options), report_(report) {}

  // Looks at the channel; what changed joins what is to be sent.
  void look() {
    bool damaged = false;
    for (Change& change : channel_.changesSinceLastLook(damaged))
      if (!options_.readOnly) pending_[change.key] = std::move(change);
    if (damaged && !damageTold_) report_.damaged();
    damageTold_ = damaged;
  }

  // The whole comparison: what changed here goes to Redis, what the hash
  // holds otherwise comes here. `first` for the first one of the run, where
  // a key in both takes the hash's value unless --prefer-local.
  Step merge(RedisLink& link, bool first) {
    look();
    const std::optional<HashSnapshot> snapshot = hash_.snapshot(link);
    if (!snapshot) return failure(link);
    const MirrorCounts before = totals_;
    // At the start every pair here counts as changed. A key in both then
    // takes the hash's value, unless --prefer-local; a key only here goes
    // to Redis, unless another mirror sends one meanwhile.
    if (first && !options_.preferLocal) {
      for (auto& [key, change] : pending_) change.onlyIfMissing = true;
      for (const auto& pair : snapshot->pairs) pending_.erase(pair.first);
    }
    // A pair here that the hash lacks and that did not change here since
    // the last comparison: another mirror deleted it, or Redis lost it. It
    // is put back with the time it was written, so that a deletion later
    // than that wins over it, and so does a value sent meanwhile.
    if (!options_.readOnly) {
      for (const auto& [key, pair] : channel_.seen())
        if (!snapshot->pairs.count(key) && !pending_.count(key))
          pending_[key] = Change{key, pair.value, channel_.writtenMs(pair), true};
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> fromHash;
    for (const auto& [key, value] : snapshot->pairs)
      if (!pending_.count(key)) fromHash.emplace_back(key, value);
    if (const Step sent = sendPending(link); sent != Step::done) return sent;
    storeFromHash(fromHash);
    lastEntry_ = snapshot->lastEntry;
    report_.merged({totals_.sent - before.sent, totals_.received - before.received,
                    totals_.skipped - before.skipped});
    return Step::done;
  }

  // Sends what changed here since it was last sent.
  Step sendPending(RedisLink& link) {
    if (pending_.empty()) return Step::done;
    std::vector<Change> changes;
    for (const auto& entry : pending_) changes.push_back(entry.second);
    const std::optional<std::vector<Taken>> taken = hash_.send(link, changes);
    if (!taken) return failure(link);
    std::vector<std::pair<std::string, std::optional<std::string>>> fromHash;
    for (size_t i = 0; i < changes.size(); ++i) {
      pending_.erase(changes[i].key);
      const Taken& one = (*taken)[i];
      if (one.how == Taken::How::yes) {
        ++totals_.sent;
      } else {
        fromHash.emplace_back(changes[i].key, one.how == Taken::How::hashHolds ? std::optional<std::string>(one.value)
                                                                               : std::nullopt);
      }
    }
    storeFromHash(fromHash);
    return Step::done;
  }

  // Asks for the changes after the last entry read.
  Step askChanges(RedisLink& follower) {
    return hash_.askChanges(follower, lastEntry_, kStreamWaitMs) ? Step::done : failure(follower);
  }

  // Stores the changes of other mirrors that a reply to askChanges on
  // `follower` brought.
  Step follow(RedisLink& link, RedisLink& follower, const redisReply* reply) {
    const std::optional<ChangedKeys> changed = hash_.changesIn(follower, reply, lastEntry_);
    if (!changed) return failure(follower);
    if (changed->mayHaveMissed) return merge(link, false);
    // An answer to a question asked before a merge may be older than what
    // the merge read.
    if (changed->lastEntry.after(lastEntry_)) lastEntry_ = changed->lastEntry;
    if (changed->keys.empty()) return Step::done;
    // Local writes that came meanwhile reach Redis first, and so win.
    look();
    if (const Step sent = sendPending(link); sent != Step::done) return sent;
    const std::optional<std::vector<std::optional<std::string>>> values = hash_.values(link, changed->keys);
    if (!values) return failure(link);
    std::vector<std::pair<std::string, std::optional<std::string>>> fromHash;
    for (size_t i = 0; i < values->size(); ++i) fromHash.emplace_back(changed->keys[i], (*values)[i]);
    storeFromHash(fromHash);
    return Step::done;
  }

  // What a call on `link` that returned nothing means: the connection lost,
  // or a reply that the mirror cannot get past. problem() says why.
  Step failure(RedisLink& link) {
    problem_ = link.broken() ? link.problem() : hash_.problem();
    return link.broken() || hash_.passing() ? Step::lost : Step::failed;
  }

  const MirrorCounts& totals() const { return totals_; }
  const std::string& problem() const { return problem_; }

 private:
  // Stores what the hash holds for each key, where the channel holds
  // something else; a value the channel cannot hold is told once and
  // skipped.
  void storeFromHash(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    std::vector<std::pair<std::string, std::optional<std::string>>> differing;
    for (const auto& [key, value] : values) {
      const auto here = channel_.seen().find(key);
      const bool same = here == channel_.seen().end() ? !value : value && here->second.value == *value;
      if (!same) differing.emplace_back(key, value);
    }
    if (differing.empty()) return;
    const std::vector<StoreOutcome> outcomes = channel_.store(differing);
    for (size_t i = 0; i < differing.size(); ++i) {
      const auto& [key, value] = differing[i];
      if (outcomes[i].stored == Stored::yes) {
        ++totals_.received;
        skippedValues_.erase(key);
      } else if (outcomes[i].stored == Stored::refused) {
        ++totals_.skipped;
        const auto told = skippedValues_.find(key);
        if (told == skippedValues_.end() || told->second != value) report_.skipped(key, whyRefused(outcomes[i].status, value));
        skippedValues_[key] = value;
      }
      // Stored::changedHere: the next look finds the local write and sends it.
    }
  }

  std::string whyRefused(zelvik::Status status, const std::optional<std::string>& value) const {
    switch (status.code) {
      case Code::badArgument:
        return "its key or value holds a zero byte, which no channel can store";
      case Code::channelFull:
        return "its value (" + zelvik::counted(static_cast<int64_t>(value ? value->size() : 0), "byte") +
               ") does not fit into channel " + inQuotes(channel_.name()) + ", which has " +
               zelvik::counted(int64_t{channel_.freeBytes()}, "byte") + " free";
      default:
        return operationFailure(channel_.name(), "storing it", status);
    }
  }

  MirrorChannel channel_;
  MirrorHash hash_;
  const MirrorOptions& options_;
  MirrorReport& report_;
  std::map<std::string, Change> pending_;  // changed here, not yet taken by Redis
  std::map<std::string, std::optional<std::string>> skippedValues_;
  EntryId lastEntry_;
  MirrorCounts totals_;
  std::string problem_;
  bool damageTold_ = false;
};

// Waits `milliseconds`, looking at the channel every interval meanwhile, so
// that what changes here while Redis is away is dated as it happens.
void waitLooking(Mirror& mirror, int32_t milliseconds, int32_t intervalMs) {
  for (int32_t left = milliseconds; left > 0 && !interrupted(); left -= intervalMs) {
    pauseUnlessInterrupted(std::min(left, intervalMs));
    mirror.look();
  }
}

// The mirror's two connections: one that sends and reads, and one that
// waits on the stream for the changes of other mirrors.
class Session {
 public:
  Session(Mirror& mirror, const MirrorOptions& options, MirrorReport& report)
      : mirror_(mirror), options_(options), report_(report) {}

  // Connects and merges, trying again with growing pauses until it works
  // or an interrupt comes. False when it will not work: the mirror failed.
  bool reach() {
    for (int32_t retryMs = kFirstRetryMs; !interrupted(); retryMs = std::min(retryMs * 2, kLastRetryMs)) {
      std::string problem;
      bool refused = false;
      commands_ = RedisLink::connect(options_.redis, kReplyTimeoutMs, problem, refused);
      if (commands_ && !options_.once)
        follower_ = RedisLink::connect(options_.redis, kReplyTimeoutMs, problem, refused);
      if (refused) {
        // A wrong password or database will not mend by trying again.
        report_.failed(problem);
        return false;
      }
      if (commands_ && (follower_ || options_.once)) {
        report_.connected();
        const Step merged = mirror_.merge(*commands_, !mergedOnce_);
        if (merged == Step::failed) {
          report_.failed(mirror_.problem());
          return false;
        }
        if (merged == Step::done) {
          mergedOnce_ = true;
          return true;
        }
        problem = mirror_.problem();
      }
      commands_.reset();
      follower_.reset();
      if (interrupted()) break;  // what failed was the wait that the interrupt ended
      if (options_.once) {
        report_.failed("cannot reach " + options_.redis.shown() + ": " + problem);
        return false;
      }
      report_.unreachable(problem, retryMs);
      waitLooking(mirror_, retryMs, options_.intervalMs);
    }
    return true;
  }

  // Until an interrupt: looks at the channel every interval, and between
  // two looks waits for the stream. False when the mirror failed.
  bool run() {
    int64_t nextLook = monotonicMs();
    bool asked = false;
    while (!interrupted()) {
      Step step = Step::done;
      if (monotonicMs() >= nextLook) {
        mirror_.look();
        step = mirror_.sendPending(*commands_);
        nextLook = monotonicMs() + options_.intervalMs;
      }
      if (step == Step::done && !asked) {
        step = mirror_.askChanges(*follower_);
        asked = step == Step::done;
      }
      if (step == Step::done) {
        // The follower's link ends a reply that takes too long, a server or
        // a network gone without a word included.
        const int64_t untilLook = std::clamp<int64_t>(nextLook - monotonicMs(), 0, kLongestWaitMs);
        const Reply reply = follower_->replyWithin(static_cast<int32_t>(untilLook));
        if (reply) {
          asked = false;
          step = mirror_.follow(*commands_, *follower_, reply.get());
        } else if (follower_->broken()) {
          step = mirror_.failure(*follower_);
        }
      }
      if (step == Step::failed) {
        report_.failed(mirror_.problem());
        return false;
      }
      if (step == Step::lost) {
        if (interrupted()) break;
        report_.lost(mirror_.problem());
        asked = false;
        if (!reach()) return false;
        nextLook = monotonicMs();
      }
    }
    return true;
  }

 private:
  Mirror& mirror_;
  const MirrorOptions& options_;
  MirrorReport& report_;
  std::unique_ptr<RedisLink> commands_;
  std::unique_ptr<RedisLink> follower_;
  bool mergedOnce_ = false;
};

// The options, checked; nothing, the wrong usage told, when they will not do.
std::optional<MirrorOptions> mirrorOptions(const Invocation& invocation, int& status) {
  MirrorOptions options;
  options.channel = invocation.arguments[0];
  options.intervalMs = invocation.number("interval", kDefaultIntervalMs);
  options.megabytes = invocation.number("size", kDefaultMegabytes);
  options.once = invocation.hasFlag("once");
  options.readOnly = invocation.hasFlag("read-only");
  options.preferLocal = invocation.hasFlag("prefer-local");
  const bool passwordInUrl = invocation.hasFlag("password-in-url");
  const std::string* key = invocation.text("key");
  options.hash = key ? *key : "zelvik:" + options.channel;
  const std::string* url = invocation.text("redis");
  std::string problem;
  std::optional<RedisUrl> redis;
  if (url == nullptr) {
    problem = "--redis URL is needed: where Redis is, redis://HOST:PORT[/DB]";
  } else if (options.readOnly && options.preferLocal) {
    problem = "--read-only and --prefer-local exclude each other: a mirror that only receives sends no values";
  } else if (options.hash.empty()) {
    problem = "--key takes the name of a Redis hash, not the empty text";
  } else {
    redis = parseRedisUrl(*url, problem);
  }
  if (redis && !redis->password.empty() && !passwordInUrl) {
    problem = std::string("the --redis URL holds a password, and every user of this machine can read a command "
                          "line (ps, /proc/PID/cmdline): give it in the environment variable ") +
              kPasswordVariable + " instead, or add --password-in-url to take it from the URL all the same";
    redis.reset();
  }
  if (!redis) {
    status = wrongUsage(invocation.command, problem);
    return std::nullopt;
  }
  options.redis = std::move(*redis);
  if (options.redis.password.empty())
    if (const char* password = std::getenv(kPasswordVariable)) options.redis.password = password;
  return options;
}

}  // namespace

int runMirror(const Invocation& invocation, const LoadedLibrary& library) {
  int status = kFailed;
  const std::optional<MirrorOptions> options = mirrorOptions(invocation, status);
  if (!options) return status;
  catchInterrupts();
  host::ignoreBrokenPipes();
  std::optional<MirrorChannel> channel = MirrorChannel::open(options->channel, library, options->megabytes);
  if (!channel) return kFailed;
  MirrorReport report(invocation.hasFlag("json"), options->channel, options->hash, options->redis.shown());
  report.started(options->intervalMs, options->readOnly, options->once);
  Mirror mirror(std::move(*channel), *options, report);
  Session session(mirror, *options, report);
  // The session tells why when it fails.
  if (!session.reach() || (!options->once && !session.run())) return kFailed;
  report.stopped(mirror.totals());
  return kSucceeded;
}

}  // namespace zelvik_tool
