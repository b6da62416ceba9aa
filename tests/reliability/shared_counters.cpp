/*
 * Starts one thread per channel, each adding 1 to counters picked at random until time or its
 * failure limit ends it. A counter's increment comes before its tally's, and a refused increment
 * skips the tally, so a tally does not run ahead of its counter. Threads keep their results to
 * themselves and merge them under one mutex as they finish. The argument functions carry a plan to
 * another process and back.
 */
#include "reliability/shared_counters.h"

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "support/library.h"

namespace zelvik::test {
namespace {

// Per thread, and also a stop: a thread that has gathered this many failures counts no further.
constexpr size_t kFailuresKept = 5;

// One thread's counting; its failures and its count of acknowledged
// increments go into `result` under `lock`.
void count(zelvik_channel* channel, const CounterPlan& plan, uint64_t seed, CounterResult& result, std::mutex& lock) {
  std::mt19937_64 random(seed);
  // A counter not yet seen reads as 0 here, so its first sum must be at least 1. Other threads add
  // too, so sums may skip ahead but must rise.
  std::map<int, int64_t> lastSeen;
  long long acknowledged = 0;
  std::vector<std::string> failures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.milliseconds);
  while (std::chrono::steady_clock::now() < deadline && failures.size() < kFailuresKept) {
    const int counter = static_cast<int>(random() % static_cast<uint64_t>(plan.counters));
    int64_t sum = 0;
    const int32_t status = lib().cacheIncrementA(channel, counterKey(counter).c_str(), 1, &sum);
    if (status != CACHE_OK || sum <= lastSeen[counter]) {
      failures.push_back("seed " + std::to_string(seed) + ": an increment of " + counterKey(counter) + " gave " +
                         std::to_string(status) + " and " + std::to_string(sum) + " after " +
                         std::to_string(lastSeen[counter]));
      // Leaves lastSeen as it was and the tally alone, since nothing was acknowledged.
      continue;
    }
    lastSeen[counter] = sum;
    ++acknowledged;
    if (lib().cacheIncrementA(channel, tallyKey(counter).c_str(), 1, nullptr) != CACHE_OK)
      failures.push_back("seed " + std::to_string(seed) + ": the tally of " + counterKey(counter) + " failed");
  }
  std::lock_guard<std::mutex> hold(lock);
  result.acknowledged += acknowledged;
  result.failures.insert(result.failures.end(), failures.begin(), failures.end());
}

}  // namespace

// The threads hold references to plan, result and lock, which stay valid because all are joined
// before the return.
CounterResult runCounters(const std::vector<zelvik_channel*>& channels, const CounterPlan& plan) {
  CounterResult result;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < channels.size(); ++i)
    threads.emplace_back(count, channels[i], std::cref(plan), plan.seed + i, std::ref(result), std::ref(lock));
  for (std::thread& thread : threads) thread.join();
  return result;
}

std::string counterKey(int counter) { return "counter-" + std::to_string(counter); }
std::string tallyKey(int counter) { return "tally-" + std::to_string(counter); }

// The order must match counterPlanFromArguments. An empty announceTo travels as "-", so no
// argument is empty.
std::vector<std::string> counterArguments(const CounterPlan& plan) {
  return {std::to_string(plan.counters), std::to_string(plan.seed), std::to_string(plan.milliseconds),
          plan.announceTo.empty() ? "-" : plan.announceTo};
}

CounterPlan counterPlanFromArguments(const std::vector<std::string>& args, size_t first) {
  CounterPlan plan;
  plan.counters = std::stoi(args.at(first));
  plan.seed = std::stoull(args.at(first + 1));
  plan.milliseconds = std::stoi(args.at(first + 2));
  plan.announceTo = args.at(first + 3) == "-" ? "" : args.at(first + 3);
  return plan;
}

}  // namespace zelvik::test
