#include "compare/store_redis.h"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>

#include "compare/redis_server.h"

namespace zelvik::bench {
namespace {

redisContext* connectToServer() {
  redisContext* context = redisConnect("127.0.0.1", redisPort());
  if (context == nullptr || context->err != 0) {
    std::fprintf(stderr, "cannot reach redis on port %d\n", redisPort());
    std::abort();
  }
  return context;
}

redisReply* nextReply(redisContext* context) {
  void* reply = nullptr;
  if (redisGetReply(context, &reply) != REDIS_OK || reply == nullptr) {
    std::fprintf(stderr, "redis: %s\n", context->errstr);
    std::abort();
  }
  return static_cast<redisReply*>(reply);
}

constexpr int kFillBatch = 1000;

}  // namespace

template <int Depth>
RedisStore<Depth>::Instance::Instance(const Workload& work) {
  redisContext* context = connectToServer();
  redisAppendCommand(context, "FLUSHALL");
  freeReplyObject(nextReply(context));
  for (size_t first = 0; first < work.size(); first += kFillBatch) {
    const size_t last = std::min(work.size(), first + kFillBatch);
    for (size_t i = first; i < last; ++i) {
      redisAppendCommand(context, "SET %b %b", work.keys[i].data(), work.keys[i].size(), work.values[i].data(),
                         work.values[i].size());
    }
    for (size_t i = first; i < last; ++i) freeReplyObject(nextReply(context));
  }
  redisFree(context);
}

template <int Depth>
RedisStore<Depth>::Client::Client(const Instance&) : context_(connectToServer()) {}

template <int Depth>
RedisStore<Depth>::Client::~Client() {
  finish();
  redisFree(context_);
}

// Replies come back in order. Every GET's value is copied out, as a client
// would; they all go to the string that the batch's last get named, and
// every EXISTS's answer to the flag its last exists named, and every INCRBY's
// sum to the number its last increment named, since the benchmarks look at
// no result but the latest.
template <int Depth>
void RedisStore<Depth>::Client::readReplies() {
  for (; pending_ > 0; --pending_) {
    redisReply* reply = nextReply(context_);
    if (reply->type == REDIS_REPLY_STRING && lastOut_ != nullptr) lastOut_->assign(reply->str, reply->len);
    else if (reply->type == REDIS_REPLY_NIL && lastOut_ != nullptr) lastOut_->clear();
    else if (reply->type == REDIS_REPLY_INTEGER && lastFound_ != nullptr) *lastFound_ = reply->integer != 0;
    else if (reply->type == REDIS_REPLY_INTEGER && lastSum_ != nullptr) *lastSum_ = reply->integer;
    freeReplyObject(reply);
  }
}

template <int Depth>
void RedisStore<Depth>::Client::sent() {
  if (++pending_ == Depth) readReplies();
}

template <int Depth>
void RedisStore<Depth>::Client::get(const std::string& key, std::string& out) {
  redisAppendCommand(context_, "GET %b", key.data(), key.size());
  lastOut_ = &out;
  sent();
}

template <int Depth>
void RedisStore<Depth>::Client::exists(const std::string& key, bool& found) {
  redisAppendCommand(context_, "EXISTS %b", key.data(), key.size());
  lastFound_ = &found;
  lastSum_ = nullptr;
  sent();
}

template <int Depth>
void RedisStore<Depth>::Client::set(const std::string& key, const std::string& value) {
  redisAppendCommand(context_, "SET %b %b", key.data(), key.size(), value.data(), value.size());
  sent();
}

template <int Depth>
void RedisStore<Depth>::Client::remove(const std::string& key) {
  redisAppendCommand(context_, "DEL %b", key.data(), key.size());
  lastFound_ = nullptr;  // DEL answers with a count, which is no exists's answer
  sent();
}

// The pairs are the database's keys, so emptying the database is how a user
// removes them all; SYNC, whatever the server's lazy-free setting, so that
// the reply comes once the memory is given back, as zelvik's wipe returns
// once the pairs are gone.
template <int Depth>
void RedisStore<Depth>::Client::clear() {
  redisAppendCommand(context_, "FLUSHDB SYNC");
  sent();
}

template <int Depth>
void RedisStore<Depth>::Client::increment(const std::string& key, int64_t& out) {
  redisAppendCommand(context_, "INCRBY %b 1", key.data(), key.size());
  lastFound_ = nullptr;
  lastSum_ = &out;
  sent();
}

template <int Depth>
void RedisStore<Depth>::Client::finish() {
  readReplies();
}

template struct RedisStore<1>;
template struct RedisStore<kRedisPipelineDepth>;

}  // namespace zelvik::bench
