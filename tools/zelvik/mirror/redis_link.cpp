/*
 * Runs a connection as a small state machine over hiredis's buffers, with the waiting done here.
 * Commands pass through append(), which queues them, and flush(), which writes them and starts the
 * reply's clock; awaitReply() then alternates between parsedReply() and readSome() until a whole
 * reply is there. pipeline() does all this in one call, while sendOnly() and replyWithin() split
 * it so that the caller can do other work in between. A failure goes to breakWith(), and the text
 * it stores is itself the broken state, which the loops test and nothing resets.
 */
#include "mirror/redis_link.h"

#include <algorithm>

#include "host/host_network.h"
#include "host/interrupt.h"
#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

// A wait on the socket lasts at most this long before it looks at the
// clock and at the interrupt flag again: a signal ends the wait itself, but
// may come just before it begins.
constexpr int32_t kWaitSliceMs = 100;
// The slowest server a large reply may come from, and a command go to:
// below this a reply of a full channel (some 26 MiB) would take longer than
// half a minute.
constexpr size_t kSlowestBytesPerSecond = size_t{1} << 20;
constexpr size_t kReadBytes = 16 * 1024;

// 1500 becomes 1 s and 500000 µs: the microseconds of a timeval must stay below a million, so
// whole seconds are split off.
timeval timeoutOf(int32_t milliseconds) {
  return {milliseconds / 1000, static_cast<decltype(timeval::tv_usec)>(milliseconds % 1000) * 1000};
}

std::string contextProblem(const redisContext* context) {
  if (context == nullptr) return "out of memory";
  return context->errstr[0] != '\0' ? escapeForTerminal(context->errstr) : "the connection failed";
}

// Rounds up, so that a limit of 5200 ms reads "6 s" and a short one never reads "0 s".
std::string inSeconds(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
  return std::to_string(seconds) + " s";
}

bool isOk(const redisReply* reply) { return reply->type == REDIS_REPLY_STATUS && replyText(reply) == "OK"; }

}  // namespace

// The view points into the reply and is valid only as long as the reply lives. It is made with the
// length because a Redis string may contain zero bytes.
std::string_view replyText(const redisReply* reply) {
  if (reply == nullptr) return {};
  const bool text = reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS ||
                    reply->type == REDIS_REPLY_ERROR;
  return text ? std::string_view(reply->str, reply->len) : std::string_view();
}

std::string withoutSecret(std::string text, const std::string& secret) {
  // An empty string is found at every position, so the loop below would insert stars without end.
  if (secret.empty()) return text;
  // The search goes on behind the three stars just written. Starting at `at` again would never end
  // for a secret of "*", which the stars themselves contain.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::unique_ptr<RedisLink> RedisLink::connect(const RedisUrl& url, int32_t timeoutMs, std::string& problem,
                                              bool& refused) {
  refused = false;
  // A signal ends hiredis's wait for the connection too: it fails, and the
  // caller sees the interrupt.
  redisContext* context = redisConnectWithTimeout(url.host.c_str(), url.port, timeoutOf(timeoutMs));
  // On failure hiredis mostly returns a context that holds the error, and null when it could not
  // allocate one. The message must be taken before the context is freed.
  if (context == nullptr || context->err != 0) {
    problem = contextProblem(context);
    if (context != nullptr) redisFree(context);
    return nullptr;
  }
  // From here the link owns the context, so the returns below need no redisFree().
  std::unique_ptr<RedisLink> link(new RedisLink(context, url.password, timeoutMs));
  // The socket's own timeouts are a last guard under the mirror's clock: a
  // write of more than the socket takes at once can still block in it.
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
  // A named string, since `setup` holds views of its words and they must live until the pipeline
  // has sent them.
  const std::string database = std::to_string(url.database);
  // A new connection starts on database 0, which needs no command.
  if (url.database != 0) setup.push_back({"SELECT", database});
  const std::vector<Reply> replies = link->pipeline(setup);
  for (size_t i = 0; i < replies.size() && !link->broken(); ++i) {
    if (isOk(replies[i].get())) continue;
    // AUTH, when there is one, is the first command. Without a password, index 0 is the SELECT,
    // and the message must name the database.
    const bool auth = !url.password.empty() && i == 0;
    const std::string asked = auth ? "the password" : "database " + database;
    if (replies[i]->type != REDIS_REPLY_ERROR) {
      link->abandon("Redis answered " + asked + " with neither OK nor an error");
      break;
    }
    // A wrong password or database will not mend by trying again.
    refused = true;
    problem = withoutSecret("Redis refused " + asked + ": " + escapeForTerminal(replyText(replies[i].get())),
                            url.password);
    return nullptr;
  }
  // `refused` stays false here, which tells the caller that another try may work.
  if (link->broken()) {
    problem = link->problem();
    return nullptr;
  }
  return link;
}

RedisLink::RedisLink(redisContext* context, std::string secret, int32_t timeoutMs)
    : context_(context), budget_(context->reader), secret_(std::move(secret)), timeoutMs_(timeoutMs) {}

RedisLink::~RedisLink() { redisFree(context_); }

// The first problem is kept, so that errors following from it do not hide the cause. The text must
// not be empty, since broken() tests just that.
void RedisLink::breakWith(std::string problem) {
  if (problem_.empty()) problem_ = withoutSecret(std::move(problem), secret_);
}

// With a limit of 5000 ms, 26 MiB get 5000 + 26000 = 31000 ms.
RedisLink::Clock::duration RedisLink::allowance(size_t bytes) const {
  return std::chrono::milliseconds(timeoutMs_ + static_cast<int64_t>(bytes * 1000 / kSlowestBytesPerSecond));
}

// Nothing is sent yet: hiredis copies the words into its output buffer, so the views need to live
// only for this call. The lengths go along so that a word with spaces or zero bytes stays one
// word.
bool RedisLink::append(const std::vector<std::string_view>& words) {
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
  for (const std::string_view word : words) {
    starts.push_back(word.data());
    lengths.push_back(word.size());
    unsent_ += word.size();
  }
  if (redisAppendCommandArgv(context_, static_cast<int>(starts.size()), starts.data(), lengths.data()) != REDIS_OK) {
    breakWith(contextProblem(context_));
    return false;
  }
  ++outstanding_;
  return true;
}

bool RedisLink::flush(int32_t serverWaitMs) {
  // One deadline for the whole buffer, however many partial writes it takes; a server that takes a
  // few bytes at a time does not extend it.
  const Clock::time_point due = Clock::now() + allowance(unsent_);
  for (int written = 0; !written && !broken();) {
    if (interrupted()) {
      breakWith("interrupted");
    } else if (Clock::now() >= due) {
      breakWith("Redis took no command within " + inSeconds(allowance(unsent_)));
    } else {
      std::string problem;
      const host::SocketWait wait = host::waitForSocket(context_->fd, true, kWaitSliceMs, problem);
      if (wait == host::SocketWait::failed) breakWith(problem);
      // hiredis sets `written` once its buffer is empty; after a partial write it stays 0 and the
      // loop waits for the socket again.
      if (wait == host::SocketWait::ready && redisBufferWrite(context_, &written) != REDIS_OK)
        breakWith(contextProblem(context_));
    }
  }
  if (broken()) return false;
  unsent_ = 0;
  replyBegan_ = Clock::now();
  serverWaitMs_ = serverWaitMs;
  return true;
}

void RedisLink::readSome() {
  char bytes[kReadBytes];
  std::string problem;
  const int64_t read = host::readSocket(context_->fd, bytes, sizeof bytes, problem);
  if (read < 0) return breakWith(problem);
  replyBytes_ += static_cast<size_t>(read);
  // Checked before the bytes are fed to the reader, so that the reader's buffer does not grow past
  // the bound.
  if (replyBytes_ > mostReplyBytes()) {
    return breakWith("Redis sent a reply of more than " + std::to_string(mostReplyBytes() >> 20) +
                     " MiB, more than the snapshot of the fullest channel takes");
  }
  if (read > 0 && redisReaderFeed(context_->reader, bytes, static_cast<size_t>(read)) != REDIS_OK)
    breakWith("out of memory");
}

Reply RedisLink::parsedReply() {
  void* read = nullptr;
  if (redisReaderGetReply(context_->reader, &read) != REDIS_OK) {
    const bool refused = !budget_.refusal().empty();
    breakWith(refused ? budget_.refusal() : "Redis sent what is no reply: " + escapeForTerminal(context_->reader->errstr));
    return nullptr;
  }
  // No error and no reply: the bytes so far are the beginning of one, and the caller reads on.
  if (read == nullptr) return nullptr;
  Reply reply(static_cast<redisReply*>(read));
  // The bytes after it belong to the next reply, and there is none when
  // every command has its reply.
  const size_t after = context_->reader->len - context_->reader->pos;
  // Zero is tested before the decrement, which would wrap the unsigned count. With two replies
  // due, bytes left after the first are the start of the second; after the last one they answer
  // nothing.
  if (outstanding_ == 0 || (--outstanding_ == 0 && after > 0)) {
    breakWith("Redis sent a reply to no command");
    return nullptr;
  }
  budget_.restart();
  // Bytes already read beyond this reply count towards the next one's size and time, while the
  // extra server wait applied to this reply alone.
  replyBytes_ = after;
  replyBegan_ = Clock::now();
  serverWaitMs_ = 0;
  return reply;
}

Reply RedisLink::awaitReply(Clock::time_point until) {
  while (!broken()) {
    // Parsing comes before the clock, so a reply already buffered is returned even when `until`
    // has passed, as with a wait of 0.
    if (Reply reply = parsedReply()) return reply;
    const Clock::time_point now = Clock::now();
    if (broken() || now >= until) break;
    if (interrupted()) {
      breakWith("interrupted");
    } else if (now >= replyDue()) {
      // replyBegan_ is not moved by a wait that ends without a reply, so repeated short calls of
      // replyWithin() share one time limit.
      breakWith("Redis sent no whole reply within " + inSeconds(replyDue() - replyBegan_));
    } else {
      const Clock::duration wait = std::min({until, replyDue(), now + std::chrono::milliseconds(kWaitSliceMs)}) - now;
      // Rounded up, since a remainder of 0.4 ms would become a wait of 0 and the loop would spin.
      // The slice keeps the number small even when `until` is the largest time point.
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      std::string problem;
      switch (host::waitForSocket(context_->fd, false, static_cast<int32_t>(waitMs), problem)) {
        case host::SocketWait::ready: readSome(); break;
        case host::SocketWait::notYet: break;
        case host::SocketWait::failed: breakWith(problem); break;
      }
    }
  }
  return nullptr;
}

std::vector<Reply> RedisLink::pipeline(const std::vector<std::vector<std::string_view>>& commands) {
  // Sized at the start, so that a failed call too returns one entry for each command, all null.
  std::vector<Reply> replies(commands.size());
  if (broken() || commands.empty()) return replies;
  for (const std::vector<std::string_view>& command : commands)
    if (!append(command)) return replies;
  if (!flush(0)) return replies;
  for (Reply& reply : replies) {
    reply = awaitReply(Clock::time_point::max());
    if (broken()) {
      // All or nothing: replies that came before the break are dropped, so that no caller acts on
      // half of a pipeline.
      for (Reply& unread : replies) unread.reset();
      return replies;
    }
  }
  return replies;
}

bool RedisLink::sendOnly(const std::vector<std::string_view>& words, int32_t serverWaitMs) {
  return !broken() && append(words) && flush(serverWaitMs);
}

// A null on an unbroken link leaves the command outstanding: call again for its reply rather than
// sending it anew.
Reply RedisLink::replyWithin(int32_t milliseconds) {
  return awaitReply(Clock::now() + std::chrono::milliseconds(milliseconds));
}

Reply RedisLink::command(const std::vector<std::string_view>& words) {
  std::vector<Reply> replies = pipeline({words});
  // There is an entry even after a failure, since pipeline() returns as many as it was given; it
  // is null then.
  return std::move(replies.front());
}

}  // namespace zelvik_tool
