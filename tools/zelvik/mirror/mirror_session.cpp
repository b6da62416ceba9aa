#include "mirror/mirror_session.h"

#include <algorithm>
#include <chrono>

#include "host/interrupt.h"

namespace zelvik_tool {
namespace {

// The mirror waits for the stream on its own clock, at most this long at a
// time, so that Ctrl-C and the next look at the channel are never far away.
// Redis ends a read that waits on a stream only at its own tick (10 a second
// by default), too coarse for the interval: the read waits long on the
// server, and the mirror waits on its socket.
constexpr int32_t kLongestWaitMs = 200;
// How long a reply may take before the connection counts as lost (and a
// second more for each MiB of a large one).
constexpr int32_t kReplyTimeoutMs = 5000;
// The pauses between two tries to reach Redis: doubling from the first to
// the last.
constexpr int32_t kFirstRetryMs = 100;
constexpr int32_t kLastRetryMs = 5000;

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits `milliseconds`, looking at the channel every interval meanwhile, so
// that what changes here while Redis is away is dated as it happens.
void waitLooking(Mirror& mirror, int32_t milliseconds, int32_t intervalMs) {
  for (int32_t left = milliseconds; left > 0 && !interrupted(); left -= intervalMs) {
    pauseUnlessInterrupted(std::min(left, intervalMs));
    mirror.look();
  }
}

}  // namespace

bool MirrorSession::reach() {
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

bool MirrorSession::run() {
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

}  // namespace zelvik_tool
