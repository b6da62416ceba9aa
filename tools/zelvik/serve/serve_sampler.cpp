/*
 * Keeps a recent copy of each channel that someone asks about. The first latest() opens and
 * samples the channel; the thread in run() then samples it again every interval, wakes the waiters
 * in awaitChange(), and forgets it once nobody has asked for long enough. mutex_ guards the
 * channels and is held while they are read, so callers wait for a round in progress.
 */
#include "serve/serve_sampler.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "inspect/pairs_in_place.h"

namespace zelvik_tool {

std::optional<double> numberOf(const std::string& value) {
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  std::string text = value.substr(first, value.find_last_not_of(' ') + 1 - first);
  // from_chars takes no plus sign, so one is dropped; "+-5" keeps its plus and so fails below
  // instead of passing as -5.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.erase(0, 1);
  // std::from_chars knows the point alone; a comma is one when it is the
  // only mark ("1,25"), never beside a point or another comma ("1,000.5").
  if (std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos)
    text[text.find(',')] = '.';
  double number = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be the number: "12 V" stops before its end and gives nothing, and so do
  // "inf" and "nan", which from_chars itself accepts.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// run() may start before the constructor ends, so whatever it uses must be declared ahead of
// thread_.
Sampler::Sampler(int32_t intervalMs) : intervalMs_(intervalMs), thread_([this] { run(); }) {}

Sampler::~Sampler() { stop(); }

void Sampler::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined without the lock, which run() needs to wake and see the flag. A second call, as from
  // the destructor, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

int64_t Sampler::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool Sampler::sampleLocked(Watched& watched, std::string& problem) {
  std::optional<std::vector<PairRow>> pairs = readPairsInPlace(*watched.bytes);
  if (!pairs) {
    problem = "cannot take the data lock of the channel";
    return false;
  }
  auto sample = std::make_shared<ChannelSample>();
  sample->atMs = nowMs();
  const bool same = watched.sample && watched.sample->pairs.size() == pairs->size() &&
                    std::equal(pairs->begin(), pairs->end(), watched.sample->pairs.begin(),
                               [](const PairRow& a, const PairRow& b) { return a.key == b.key && a.value == b.value; });
  // Versions count changes, not samples: after version 4, a round with the same keys and values
  // stays at 4 with fresh ages, and one changed value makes 5.
  sample->version = watched.sample ? watched.sample->version + (same ? 0 : 1) : 1;
  for (const PairRow& row : *pairs) {
    const std::optional<double> number = numberOf(row.value);
    if (!number) continue;
    auto ring = watched.rings.find(row.key);
    if (ring == watched.rings.end()) {
      if (watched.rings.size() >= kHistoryKeys) continue;
      ring = watched.rings.emplace(row.key, std::deque<HistorySample>()).first;
    }
    ring->second.push_back({sample->atMs, *number});
    if (ring->second.size() > kHistorySamples) ring->second.pop_front();
  }
  sample->pairs = std::move(*pairs);
  watched.sample = std::move(sample);
  return true;
}

std::shared_ptr<const ChannelSample> Sampler::latest(const std::string& channel, std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = watched_.find(channel);
  if (found == watched_.end()) {
    auto bytes = std::make_unique<ChannelBytes>(channel);
    if (!*bytes) {
      problem = bytes->failure().sentence(channel);
      return nullptr;
    }
    Watched watched;
    watched.bytes = std::move(bytes);
    // The channel is added only after its first sample succeeds, because awaitChange() reads the
    // sample of an entry without testing for null.
    if (!sampleLocked(watched, problem)) return nullptr;
    found = watched_.emplace(channel, std::move(watched)).first;
  }
  found->second.askedAtMs = nowMs();
  return found->second.sample;
}

bool Sampler::isWatched(const std::string& channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  return watched_.count(channel) != 0;
}

std::vector<HistorySample> Sampler::history(const std::string& channel, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(channel);
  if (found == watched_.end()) return {};
  found->second.askedAtMs = nowMs();
  const auto ring = found->second.rings.find(key);
  if (ring == found->second.rings.end()) return {};
  return {ring->second.begin(), ring->second.end()};
}

void Sampler::awaitChange(const std::string& channel, uint64_t version, int32_t timeoutMs,
                          const std::atomic<bool>& ended) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto found = watched_.find(channel);
    return stopping_ || ended || found == watched_.end() || found->second.sample->version != version;
  });
  if (const auto found = watched_.find(channel); found != watched_.end()) found->second.askedAtMs = nowMs();
}

void Sampler::wakeWaiters() {
  { std::lock_guard<std::mutex> lock(mutex_); }  // a waiter between its test and its wait has the lock
  changed_.notify_all();
}

void Sampler::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // wakeWaiters() wakes this thread too, but only stopping_ ends the wait early, so the rounds
  // keep their pace.
  while (!changed_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; })) {
    const int64_t now = nowMs();
    for (auto watched = watched_.begin(); watched != watched_.end();) {
      std::string problem;
      // A channel that can no longer be sampled is dropped with its history; the next latest()
      // opens it afresh, at version 1.
      if (now - watched->second.askedAtMs > kForgetAfterMs || !sampleLocked(watched->second, problem))
        watched = watched_.erase(watched);
      else
        ++watched;
    }
    changed_.notify_all();
  }
}

}  // namespace zelvik_tool
