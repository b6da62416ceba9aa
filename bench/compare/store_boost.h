// Boost.Interprocess: an ordered map of shared-memory strings in a
// managed_shared_memory segment, every access under one interprocess_mutex
// that lives in the segment beside the map.
#pragma once

#include <memory>
#include <string>

#include "support/benchmark_workload.h"

namespace zelvik::bench {

struct BoostStore {
  static constexpr const char* kName = "boost";

  class Instance {
   public:
    explicit Instance(const Workload& work);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const std::string& segment() const { return segment_; }

   private:
    std::string segment_;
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
    void finish() {}

   private:
    struct Mapped;
    std::unique_ptr<Mapped> mapped_;
  };
};

}  // namespace zelvik::bench
