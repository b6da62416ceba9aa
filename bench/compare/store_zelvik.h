// zelvik itself: a channel of 20 MiB, reached through the exports.
#pragma once

#include <cstdint>
#include <string>

#include "support/benchmark_workload.h"
#include "zelvik.h"

namespace zelvik::bench {

struct ZelvikStore {
  static constexpr const char* kName = "zelvik";

  class Instance {
   public:
    explicit Instance(const Workload& work);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const std::string& channel() const { return channel_; }

   private:
    std::string channel_;
    zelvik_channel* keeper_;  // keeps the channel's memory alive between clients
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
    // The channel's atomic counter; the sum goes to `out`.
    void increment(const std::string& key, int64_t& out);
    void finish() {}

   private:
    zelvik_channel* handle_;
    size_t pooled_ = 0;
  };
};

}  // namespace zelvik::bench
