// What `zelvik serve` knows of the channels that viewers watch: each one's
// latest sample of pairs, and for every value that reads as a number a
// bounded ring of its recent values. One thread samples every watched
// channel at the interval, whatever the number of viewers: ten viewers cost
// what one does. A channel nobody asked about for kForgetAfterMs is let go
// (and its memory with it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inspect/channel_bytes.h"
#include "output/snapshot.h"

namespace zelvik_tool {

// The ring of one key: 240 samples, a minute at the default 250 ms.
constexpr size_t kHistorySamples = 240;
// Numbers are kept for at most this many keys of a channel (the first ones
// by position): 10 MiB of rings at most for a channel of 100,000 pairs.
constexpr size_t kHistoryKeys = 20000;
constexpr int64_t kForgetAfterMs = 10000;

struct HistorySample {
  int64_t atMs;  // since the server started
  double value;
};

struct ChannelSample {
  std::vector<PairRow> pairs;
  uint64_t version = 0;  // counts the samples whose pairs differ from the one before
  int64_t atMs = 0;
};

class Sampler {
 public:
  explicit Sampler(int32_t intervalMs);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // The latest sample of a channel, which is watched from now on (sampled
  // now when it was not); nothing, with `problem` saying why, when its
  // memory cannot be reached.
  std::shared_ptr<const ChannelSample> latest(const std::string& channel, std::string& problem);

  bool isWatched(const std::string& channel);

  // The recent values of a key, oldest first; empty when its value never
  // read as a number while sampled.
  std::vector<HistorySample> history(const std::string& channel, const std::string& key);

  // Waits until the channel has a sample newer than `version`, the server
  // stops, `ended` is raised (and wakeWaiters called) or `timeoutMs`
  // passes.
  void awaitChange(const std::string& channel, uint64_t version, int32_t timeoutMs, const std::atomic<bool>& ended);

  // Makes every awaitChange look at its `ended` again.
  void wakeWaiters();

  void stop();
  int64_t nowMs() const;
  int32_t intervalMs() const { return intervalMs_; }

 private:
  struct Watched {
    std::unique_ptr<ChannelBytes> bytes;
    std::shared_ptr<const ChannelSample> sample;
    std::map<std::string, std::deque<HistorySample>> rings;
    int64_t askedAtMs = 0;
  };

  bool sampleLocked(Watched& watched, std::string& problem);
  void run();

  const int32_t intervalMs_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Watched> watched_;
  bool stopping_ = false;
  std::thread thread_;
};

// The value as a number when all of it reads as one, as the plots take it:
// digits with a fraction after a point or a comma (the library's
// cacheGetDoubleA reads "1,25" as 1.25), an exponent, a sign, spaces around.
std::optional<double> numberOf(const std::string& value);

}  // namespace zelvik_tool
