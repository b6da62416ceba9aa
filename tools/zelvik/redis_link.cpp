/*
 * Talks to one Redis server over a hiredis context that the link owns. connect() sets timeouts,
 * logs in and selects the database, and hands out a link only when all of that worked. Commands
 * then go through pipeline(), which queues them and reads one reply for each in order, or through
 * sendOnly(), replyArrives() and receive(). Replies are matched by order alone, so a reply to
 * sendOnly() has to be received before the next command goes out.
 */
#include "redis_link.h"

#include <poll.h>
#include <sys/time.h>

#include "text_escape.h"

namespace zelvik_tool {
namespace {

// The remainder becomes microseconds: 2500 gives 2 seconds and 500 * 1000 = 500000 microseconds.
timeval timeoutOf(int32_t milliseconds) {
  return {milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
}

// Has words for every case, because RedisLink takes an empty problem to mean that the connection
// works.
std::string contextProblem(const redisContext* context) {
  if (context == nullptr) return "out of memory";
  return context->errstr[0] != '\0' ? escapeForTerminal(context->errstr) : "the connection failed";
}

// A reply that says no, in words: "NOAUTH Authentication required." and
// the like, or what else came instead of OK.
std::string refusal(const redisReply* reply) {
  if (reply->type == REDIS_REPLY_ERROR) return escapeForTerminal(replyText(reply));
  return "an unexpected reply";
}

bool isOk(const redisReply* reply) { return reply->type == REDIS_REPLY_STATUS && replyText(reply) == "OK"; }

}  // namespace

std::string_view replyText(const redisReply* reply) {
  if (reply == nullptr) return {};
  const bool text = reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS ||
                    reply->type == REDIS_REPLY_ERROR;
  return text ? std::string_view(reply->str, reply->len) : std::string_view();
}

// An empty secret is found at every position, so replacing it would never end. The search goes on
// after the three asterisks, so a secret that is itself "*" is not found again in its own
// replacement.
std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::unique_ptr<RedisLink> RedisLink::connect(const RedisUrl& url, int32_t timeoutMs, std::string& problem,
                                              bool& refused) {
  refused = false;
  redisContext* context = redisConnectWithTimeout(url.host.c_str(), url.port, timeoutOf(timeoutMs));
  if (context == nullptr || context->err != 0) {
    problem = contextProblem(context);
    // No link owns the context yet, so it is freed by hand; from the next step on the destructor
    // of RedisLink does it on every return.
    if (context != nullptr) redisFree(context);
    return nullptr;
  }
  std::unique_ptr<RedisLink> link(new RedisLink(context, url.password));
  if (redisSetTimeout(context, timeoutOf(timeoutMs)) != REDIS_OK || redisEnableKeepAlive(context) != REDIS_OK) {
    problem = contextProblem(context);
    return nullptr;
  }
  std::vector<std::vector<std::string_view>> setup;
  if (!url.password.empty()) {
    if (url.user.empty()) {
      setup.push_back({"AUTH", url.password});
    } else {
      setup.push_back({"AUTH", url.user, url.password});
    }
  }
  // The commands hold views, not copies, so this string has to live until pipeline() has run.
  const std::string database = std::to_string(url.database);
  if (url.database != 0) setup.push_back({"SELECT", database});
  const std::vector<Reply> replies = link->pipeline(setup);
  if (link->broken()) {
    problem = link->problem();
    return nullptr;
  }
  for (size_t i = 0; i < replies.size(); ++i) {
    if (isOk(replies[i].get())) continue;
    // AUTH, when there is one, is queued first, so reply 0 is its answer; any other reply belongs
    // to SELECT.
    const bool auth = !url.password.empty() && i == 0;
    refused = true;
    problem = withoutSecret((auth ? "Redis refused the password: " : "Redis refused database " + database + ": ") +
                                refusal(replies[i].get()),
                            url.password);
    return nullptr;
  }
  return link;
}

RedisLink::~RedisLink() { redisFree(context_); }

void RedisLink::breakWith(std::string problem) {
  // Keeps the first problem, since later ones merely follow from it.
  if (problem_.empty()) problem_ = withoutSecret(std::move(problem), secret_);
}

bool RedisLink::append(const std::vector<std::string_view>& words) {
  // Pointers go with explicit lengths, so a word may hold zero bytes or spaces.
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
  for (const std::string_view word : words) {
    starts.push_back(word.data());
    lengths.push_back(word.size());
  }
  if (redisAppendCommandArgv(context_, static_cast<int>(starts.size()), starts.data(), lengths.data()) == REDIS_OK)
    return true;
  breakWith(contextProblem(context_));
  return false;
}

std::vector<Reply> RedisLink::pipeline(const std::vector<std::vector<std::string_view>>& commands) {
  // One entry for each command, null until its reply is read, so the result has the same size on
  // failure and command() can take the front.
  std::vector<Reply> replies(commands.size());
  if (broken()) return replies;
  for (const std::vector<std::string_view>& command : commands)
    if (!append(command)) return replies;
  for (Reply& reply : replies) {
    reply = receive();
    if (broken()) {
      // All or nothing: replies read before the failure are dropped too, so a caller never meets a
      // half-filled result.
      for (Reply& unread : replies) unread.reset();
      return replies;
    }
  }
  return replies;
}

bool RedisLink::sendOnly(const std::vector<std::string_view>& words) {
  if (broken() || !append(words)) return false;
  // One call may write just a part of the buffer; hiredis sets `written` once it is empty.
  for (int written = 0; !written;) {
    if (redisBufferWrite(context_, &written) != REDIS_OK) {
      breakWith(contextProblem(context_));
      return false;
    }
  }
  return true;
}

bool RedisLink::replyArrives(int32_t milliseconds) {
  if (broken()) return true;  // receive() tells
  pollfd socket{context_->fd, POLLIN, 0};
  // A closed or failed connection also makes poll() return more than 0; receive() then finds the
  // failure.
  return poll(&socket, 1, milliseconds) > 0;
}

Reply RedisLink::receive() {
  if (broken()) return nullptr;
  void* read = nullptr;
  if (redisGetReply(context_, &read) != REDIS_OK || read == nullptr) {
    breakWith(contextProblem(context_));
    return nullptr;
  }
  return Reply(static_cast<redisReply*>(read));
}

Reply RedisLink::command(const std::vector<std::string_view>& words) {
  std::vector<Reply> replies = pipeline({words});
  return std::move(replies.front());
}

}  // namespace zelvik_tool
