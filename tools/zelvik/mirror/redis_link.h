// One connection to Redis through hiredis, Redis's own C client: connected,
// authenticated and on its database. The mirror does the waiting itself,
// on its own clock, so that no server can hold it: every reply must come
// whole within a time limit, however the server spreads its bytes, and
// within the bounds of redis_reply_limits.h; an interrupt (Ctrl-C,
// SIGTERM) ends any wait at once. A reply that breaks a bound, or comes
// late, ends the connection, which the mirror takes as an outage.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hiredis/hiredis.h>

#include "mirror/redis_reply_limits.h"
#include "mirror/redis_url.h"

namespace zelvik_tool {

struct ReplyRelease {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyRelease>;

// The bytes of a string, status or error reply; empty for any other.
std::string_view replyText(const redisReply* reply);

class RedisLink {
 public:
  // Connects to `url`. Each reply may take `timeoutMs` and a second more for
  // each MiB of it that came, so that a large reply on a slow network still
  // comes, while a server that trickles bytes is cut off. Null, with
  // `problem` saying why, when the server cannot be reached, gives a reply
  // of another shape or, with `refused` set, when it refuses the password
  // or the database.
  static std::unique_ptr<RedisLink> connect(const RedisUrl& url, int32_t timeoutMs, std::string& problem,
                                            bool& refused);

  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;
  ~RedisLink();

  // Sends each command, its words as bytes, and reads their replies: one
  // round trip for all. Null replies, and broken(), when the connection
  // failed; an error reply of the server (a wrong type, a script's error) is
  // a reply like any other.
  std::vector<Reply> pipeline(const std::vector<std::vector<std::string_view>>& commands);
  Reply command(const std::vector<std::string_view>& words);

  // A command whose reply may take `serverWaitMs` longer than others (a read
  // that waits on the server): sent now, its reply taken by replyWithin().
  bool sendOnly(const std::vector<std::string_view>& words, int32_t serverWaitMs);
  // Waits at most `milliseconds` for the whole reply to the command of
  // sendOnly(): null when it did not come in that time, or when the link
  // broke, a reply later than its time limit included.
  Reply replyWithin(int32_t milliseconds);

  // Ends the connection because of `problem`: a reply that the mirror cannot
  // act on.
  void abandon(std::string problem) { breakWith(std::move(problem)); }

  // Whether the connection failed; problem() says how. A broken link stays
  // broken: the caller connects anew.
  bool broken() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  using Clock = std::chrono::steady_clock;

  RedisLink(redisContext* context, std::string secret, int32_t timeoutMs);
  void breakWith(std::string problem);
  bool append(const std::vector<std::string_view>& words);
  // Writes what append() queued; the replies may then take `serverWaitMs`
  // besides their time limit.
  bool flush(int32_t serverWaitMs);
  // Reads until a whole reply came, `until` passed (null, not broken), or
  // the link broke.
  Reply awaitReply(Clock::time_point until);
  // The reply the bytes read so far complete, if any.
  Reply parsedReply();
  void readSome();
  // The time that `bytes` may take: the time limit, and a second for each
  // MiB.
  Clock::duration allowance(size_t bytes) const;
  Clock::time_point replyDue() const {
    return replyBegan_ + std::chrono::milliseconds(serverWaitMs_) + allowance(replyBytes_);
  }

  redisContext* context_;
  ReplyBudget budget_;
  std::string secret_;  // the password, kept out of every message
  std::string problem_;
  int32_t timeoutMs_;
  size_t unsent_ = 0;       // the bytes of the commands that append() queued
  size_t outstanding_ = 0;  // commands sent whose reply has not come
  Clock::time_point replyBegan_;  // when the wait for the next reply began
  int32_t serverWaitMs_ = 0;      // and how long the server may wait before it replies
  size_t replyBytes_ = 0;         // the bytes of the next reply that came
};

// `text` with every occurrence of `secret` replaced by "***": for messages
// that quote what a server said, which is no place for a password.
std::string withoutSecret(std::string text, const std::string& secret);

}  // namespace zelvik_tool
