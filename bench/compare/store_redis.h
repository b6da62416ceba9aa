// Redis on loopback, through hiredis: the server that the run started, one
// database flushed and filled per instance. Depth 1 sends each command and
// waits for its reply, as a plain client does; a deeper client pipelines
// that many commands before it reads their replies.
#pragma once

#include <cstdint>
#include <string>

#include "support/benchmark_workload.h"

struct redisContext;

namespace zelvik::bench {

template <int Depth>
struct RedisStore {
  static constexpr const char* kName = Depth == 1 ? "redis" : "redis_pipelined";

  class Instance {
   public:
    explicit Instance(const Workload& work);
  };

  class Client {
   public:
    explicit Client(const Instance& instance);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void get(const std::string& key, std::string& out);
    void exists(const std::string& key, bool& found);
    void set(const std::string& key, const std::string& value);
    void remove(const std::string& key);
    void clear();
    // INCRBY key 1, Redis's atomic counter; the sum goes to `out`.
    void increment(const std::string& key, int64_t& out);
    void finish();

   private:
    void sent();
    void readReplies();
    redisContext* context_;
    int pending_ = 0;
    std::string* lastOut_ = nullptr;
    bool* lastFound_ = nullptr;
    int64_t* lastSum_ = nullptr;
  };
};

// Sixteen commands in flight per client: deep enough that the round trip
// no longer dominates.
constexpr int kRedisPipelineDepth = 16;
extern template struct RedisStore<1>;
extern template struct RedisStore<kRedisPipelineDepth>;

}  // namespace zelvik::bench
