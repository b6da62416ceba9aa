/*
 * Runs the benchmark operations on a shared channel through the zelvik exports. An Instance makes
 * up a channel name, fills the channel and holds it open; each Client opens its own handle by that
 * name, so a forked worker needs only the copied name to reach the same pairs. Operations go
 * straight to the exports, but get also has to give pooled strings back.
 */
#include "compare/store_zelvik.h"

#include <cstdio>
#include <cstdlib>

#include "support/pooling.h"
#include "support/process_id.h"

namespace zelvik::bench {
namespace {

constexpr int32_t kChannelMegabytes = 20;

zelvik_channel* openChannel(const std::string& name) {
  zelvik_channel* handle = cacheInitA(name.c_str(), kChannelMegabytes);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot open the channel %s (error %d)\n", name.c_str(), cacheError(nullptr));
    std::abort();
  }
  return handle;
}

}  // namespace

ZelvikStore::Instance::Instance(const Workload& work) {
  static int instances = 0;
  // The process id separates runs side by side, the counter the instances within one: process 4711
  // makes bench_compare_4711_0, then bench_compare_4711_1.
  channel_ = "bench_compare_" + std::to_string(currentProcessId()) + "_" + std::to_string(instances++);
  keeper_ = openChannel(channel_);
  for (size_t i = 0; i < work.size(); ++i) cacheSetA(keeper_, work.keys[i].c_str(), work.values[i].c_str());
}

ZelvikStore::Instance::~Instance() { cacheClose(keeper_); }

ZelvikStore::Client::Client(const Instance& instance) : handle_(openChannel(instance.channel())) {}

ZelvikStore::Client::~Client() { cacheClose(handle_); }

void ZelvikStore::Client::get(const std::string& key, std::string& out) {
  // The copy comes first, since the cleanup below gives back the pooled string that cacheGetA
  // returned.
  out.assign(cacheGetA(handle_, key.c_str()));
  if (++pooled_ == kCleanupEvery) {
    cacheCleanup(handle_);
    pooled_ = 0;
  }
}

void ZelvikStore::Client::exists(const std::string& key, bool& found) { found = cacheExistsA(handle_, key.c_str()) != 0; }

void ZelvikStore::Client::set(const std::string& key, const std::string& value) {
  cacheSetA(handle_, key.c_str(), value.c_str());
}

void ZelvikStore::Client::remove(const std::string& key) { cacheDeleteA(handle_, key.c_str()); }

void ZelvikStore::Client::increment(const std::string& key, int64_t& out) {
  cacheIncrementA(handle_, key.c_str(), 1, &out);
}

// The channel's own wipe: the empty prefix matches every key.
void ZelvikStore::Client::clear() { cacheWipeA(handle_, ""); }

}  // namespace zelvik::bench
