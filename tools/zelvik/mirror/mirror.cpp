#include "mirror/mirror.h"

#include <random>

#include "host/host.h"
#include "host/host_network.h"
#include "output/messages.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

// How long a read of the stream waits on the server for changes. Redis ends
// such a read only at its own tick, too coarse for the interval, so the
// mirror waits on its socket for shorter spans (mirror_session.cpp).
constexpr int32_t kStreamWaitMs = 1000;

// A mirror's name in the stream, which tells its own entries from those of
// others: unique among the mirrors of a hash, whichever machine they run on.
std::string mirrorId() {
  std::random_device random;
  const uint64_t salt = (uint64_t{random()} << 32) ^ random();
  return host::machineName() + "/" + std::to_string(host::processId()) + "/" + std::to_string(salt);
}

}  // namespace

Mirror::Mirror(MirrorChannel channel, const MirrorSettings& options, MirrorReport& report)
    : channel_(std::move(channel)), hash_(options.hash, mirrorId()), options_(options), report_(report) {}

void Mirror::look() {
  bool damaged = false;
  for (Change& change : channel_.changesSinceLastLook(damaged))
    if (!options_.readOnly) pending_[change.key] = std::move(change);
  if (damaged && !damageTold_) report_.damaged();
  damageTold_ = damaged;
}

Step Mirror::merge(RedisLink& link, bool first) {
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
  report_.merged({totals_.sent - before.sent, totals_.received - before.received, totals_.skipped - before.skipped});
  return Step::done;
}

Step Mirror::sendPending(RedisLink& link) {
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
      fromHash.emplace_back(changes[i].key,
                            one.how == Taken::How::hashHolds ? std::optional<std::string>(one.value) : std::nullopt);
    }
  }
  storeFromHash(fromHash);
  return Step::done;
}

Step Mirror::askChanges(RedisLink& follower) {
  return hash_.askChanges(follower, lastEntry_, kStreamWaitMs) ? Step::done : failure(follower);
}

Step Mirror::follow(RedisLink& link, RedisLink& follower, const redisReply* reply) {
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

Step Mirror::failure(RedisLink& link) {
  problem_ = link.broken() ? link.problem() : hash_.problem();
  return link.broken() || hash_.passing() ? Step::lost : Step::failed;
}

void Mirror::storeFromHash(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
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
      if (told == skippedValues_.end() || told->second != value)
        report_.skipped(key, whyRefused(outcomes[i].status, value));
      skippedValues_[key] = value;
    }
    // Stored::changedHere: the next look finds the local write and sends it.
  }
}

std::string Mirror::whyRefused(zelvik::Status status, const std::optional<std::string>& value) const {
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

}  // namespace zelvik_tool
