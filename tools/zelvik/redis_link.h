// One connection to Redis through hiredis, Redis's own C client: connected,
// authenticated and on its database, with a timeout on every reply, so that
// a server or a network that went away shows as a failure within seconds
// instead of a read that never returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hiredis/hiredis.h>

#include "redis_url.h"

namespace zelvik_tool {

struct ReplyRelease {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyRelease>;

// The bytes of a string, status or error reply; empty for any other.
std::string_view replyText(const redisReply* reply);

class RedisLink {
 public:
  // Connects to `url` and waits at most `timeoutMs` for each reply; null,
  // with `problem` saying why, when the server cannot be reached or, with
  // `refused` set, when it refuses the password or the database.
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

  // A command whose reply may take long (a read that waits on the server):
  // sent now, its reply read by receive() once replyArrives() says it came.
  bool sendOnly(const std::vector<std::string_view>& words);
  // Waits at most `milliseconds` for the reply to begin; false when it did
  // not.
  bool replyArrives(int32_t milliseconds);
  Reply receive();

  // Whether the connection failed; problem() says how. A broken link stays
  // broken: the caller connects anew.
  bool broken() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  RedisLink(redisContext* context, std::string secret) : context_(context), secret_(std::move(secret)) {}
  void breakWith(std::string problem);
  bool append(const std::vector<std::string_view>& words);

  redisContext* context_;
  std::string secret_;  // the password, kept out of every message
  std::string problem_;
};

// `text` with every occurrence of `secret` replaced by "***": for messages
// that quote what a server said, which is no place for a password.
std::string withoutSecret(std::string text, const std::string& secret);

}  // namespace zelvik_tool
