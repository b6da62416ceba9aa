/*
 * Drives a channel with a random mix of calls and checks the answers against a map of what the
 * worker itself last wrote. A worker's loop draws a call, times it, updates or consults the map
 * and notes what disagreed, and in exact mode it ends by reading back its whole key space. Threads
 * run one such worker each and write to separate result slots, so they share only the channel or
 * its handle. Key and value text carries enough shape for a reader without the map to judge it.
 * Reports and plans are turned into text and back to cross a process boundary.
 */
#include "reliability/workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/library.h"
#include "util/crc32.h"

namespace zelvik::test {
namespace {

// Value bytes: letters, digits and a few high bytes, so that a byte-exact
// round trip is tested too; never a tab or a line end, which the pair files
// use.
const std::string kValueBytes = "abcdefghijklmnopqrstuvwxyz0123456789,.\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xFF";

// The first four characters of any of the worker's keys, such as "w07-" for worker 7, which none
// of the workers 0 to 99 shares with another.
std::string workerPrefix(int worker) { return workloadKey(worker, 0).substr(0, 4); }

constexpr size_t kSealBytes = 8;

// The eight hex digits that end every workload value: the CRC-32 of its key
// and the bytes before them.
std::string sealOf(const std::string& key, const std::string& body) {
  // Zero padding keeps the seal at eight digits even for a small CRC, so a reader can cut it off
  // by length; the extra byte is for the terminator.
  char seal[kSealBytes + 1];
  std::snprintf(seal, sizeof seal, "%08x", static_cast<unsigned>(crc32(key + body)));
  return seal;
}

// One worker on one thread: the generator, model and result have no lock. The model holds what the
// worker's own calls should have left in the channel, so it is exact only while nobody else writes
// these keys.
class Worker {
 public:
  Worker(zelvik_channel* channel, const WorkloadPlan& plan)
      : channel_(channel), plan_(plan), random_(plan.seed), prefix_(workerPrefix(plan.worker)) {}

  WorkloadResult run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan_.milliseconds);
    // Whichever limit is reached first ends the loop. The deadline is looked at between steps, so
    // a step under way still finishes after it.
    while (result_.operations < plan_.operations && std::chrono::steady_clock::now() < deadline) {
      timedStep();
      // Counted after the step, so a failure in the very first step is reported as operation 0.
      ++result_.operations;
      // A worker with its own handle frees its strings now and then, as a
      // long-running host does; one that shares its handle cannot.
      if (plan_.ownsHandle && result_.operations % 64 == 0) lib().cacheCleanup(channel_);
    }
    if (plan_.exact) readBackEveryKey();
    result_.pairs = model_;
    // A member is not moved implicitly on return; without the move the pairs and failures would be
    // copied.
    return std::move(result_);
  }

 private:
  // A number from 0 to bound - 1; the bound must be positive. Each call takes one draw, so the
  // sequence of calls and keys follows from the seed even where a bound depends on the live record
  // count.
  int below(int bound) { return static_cast<int>(random_() % static_cast<uint64_t>(bound)); }

  std::string randomKey() { return workloadKey(plan_.worker, below(plan_.keySpace)); }

  std::string randomValue(const std::string& key) {
    // About one value in fifty is large, with a body of 2048 to 8191 bytes; the others have 0 to
    // largestValue. The seal adds eight more, so even an empty body gives a value that is not
    // empty.
    const int length = below(50) == 0 ? 2048 + below(6144) : below(plan_.largestValue + 1);
    std::string body(static_cast<size_t>(length), 'x');
    for (char& c : body) c = kValueBytes[static_cast<size_t>(below(static_cast<int>(kValueBytes.size())))];
    return body + sealOf(key, body);
  }

  void fail(const std::string& what) {
    // From the twenty-first failure on, only the number grows, which keeps the result small when
    // nearly everything disagrees.
    if (result_.failures.size() == WorkloadResult::kListedFailures) {
      ++result_.unlistedFailures;
      return;
    }
    std::ostringstream line;
    line << "worker " << plan_.worker << " seed " << plan_.seed << " operation " << result_.operations << ": "
         << what;
    result_.failures.push_back(line.str());
  }

  void expectEqual(long long got, long long want, const std::string& call) {
    if (plan_.exact && got != want) fail(call + " gave " + std::to_string(got) + ", expected " + std::to_string(want));
  }

  // The handle's last error, when this worker alone writes it.
  void expectLastError(int32_t want, const std::string& call) {
    if (plan_.ownsHandle) expectEqual(lib().cacheError(channel_), want, call + ": last error");
  }

  // Null is a failure in every mode. Empty text passes here, because it is the answer accepted for
  // a missing key or a position past the end; get() decides whether it was due.
  void expectShape(const char* text, bool isKey, const std::string& call) {
    if (text == nullptr) return fail(call + " gave a null pointer");
    const std::string got = text;
    if (got.empty()) return;
    if (isKey ? !isWorkloadKey(got) : !isWorkloadValue(got)) fail(call + " gave text no worker wrote");
  }

  void timedStep() {
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const int milliseconds = static_cast<int>(took.count());
    result_.slowestStepMilliseconds = std::max(result_.slowestStepMilliseconds, milliseconds);
    // The limit itself still passes: with 10000 ms allowed, 10001 is the first time reported. This
    // check does not depend on plan_.exact.
    if (milliseconds > plan_.blockedAfterMilliseconds) fail("a step was blocked for " + std::to_string(milliseconds) + " ms");
  }

  void step() {
    // The thresholds are cumulative percentages: 40 set, 20 get, 10 exists, 10 delete, 3 wipe, 6
    // key by position, 6 value by position and 5 count. A draw of 82 wipes, 83 lists a key.
    const int choice = below(100);
    if (choice < 40) return set();
    if (choice < 60) return get();
    if (choice < 70) return exists();
    if (choice < 80) return remove();
    if (choice < 83) return wipe();
    if (choice < 89) return keyAt();
    if (choice < 95) return valueAt();
    return count();
  }

  void set() {
    // The key is drawn before the value, whose seal depends on it.
    const std::string key = randomKey(), value = randomValue(key);
    expectEqual(lib().cacheSetA(channel_, key.c_str(), value.c_str()), CACHE_OK, "cacheSetA " + key);
    // The model takes the value whatever the call returned, so a store that failed can show again
    // in later reads.
    model_[key] = value;
  }

  void get() {
    const std::string key = randomKey();
    const char* got = lib().cacheGetA(channel_, key.c_str());
    const std::string call = "cacheGetA " + key;
    expectShape(got, false, call);
    const auto stored = model_.find(key);
    if (stored == model_.end()) {
      if (plan_.exact && got != nullptr && *got != 0) fail(call + " found a key that was never stored or is deleted");
      // The last error belongs to the latest call on the handle, so it is read before any other
      // call is made.
      expectLastError(CACHE_NOT_FOUND, call);
    } else {
      if (plan_.exact && (got == nullptr || stored->second != got)) fail(call + " gave another value than stored");
      expectLastError(CACHE_OK, call);
    }
  }

  void exists() {
    const std::string key = randomKey();
    expectEqual(lib().cacheExistsA(channel_, key.c_str()), model_.count(key), "cacheExistsA " + key);
  }

  void remove() {
    const std::string key = randomKey();
    // Erasing from the model first tells whether the key was held, and with that which code the
    // channel owes.
    const int32_t want = model_.erase(key) == 1 ? CACHE_OK : CACHE_NOT_FOUND;
    expectEqual(lib().cacheDeleteA(channel_, key.c_str()), want, "cacheDeleteA " + key);
  }

  void wipe() {
    // "w07-k01" removes this worker's k010 to k019 and nobody else's.
    const std::string prefix = randomKey().substr(0, 7);
    int removed = 0;
    // The map is sorted, so keys with the prefix lie together from lower_bound on. Erasing returns
    // the next pair, which keeps the walk valid.
    for (auto pair = model_.lower_bound(prefix); pair != model_.end() && pair->first.starts_with(prefix);) {
      pair = model_.erase(pair);
      ++removed;
    }
    expectEqual(lib().cacheWipeA(channel_, prefix.c_str()), removed, "cacheWipeA " + prefix);
  }

  void keyAt() {
    // Reaches up to two positions past the count just read: with 5 records it draws 0 to 6. Other
    // workers may also change the count before the next call, so either position may turn out
    // empty.
    const int32_t position = below(lib().cacheCount(channel_) + 2);
    const char* key = lib().cacheKeyA(channel_, position);
    const std::string call = "cacheKeyA " + std::to_string(position);
    expectShape(key, true, call);
    // Only this worker changes its keys, so one it is handed must be in its model.
    if (plan_.exact && key != nullptr && std::string(key).starts_with(prefix_) && model_.count(key) == 0) {
      fail(call + " listed " + key + ", which this worker does not hold");
    }
  }

  void valueAt() {
    const int32_t position = below(lib().cacheCount(channel_) + 2);
    expectShape(lib().cacheValueA(channel_, position), false, "cacheValueA " + std::to_string(position));
  }

  void count() {
    const int32_t records = lib().cacheCount(channel_);
    // Other workers can only add to the total, so the worker's own pairs are a lower bound and a
    // larger count proves nothing.
    if (plan_.exact && records < static_cast<int32_t>(model_.size())) {
      fail("cacheCount gave " + std::to_string(records) + ", fewer than this worker's own " +
           std::to_string(model_.size()) + " pairs");
    }
  }

  void readBackEveryKey() {
    for (int index = 0; index < plan_.keySpace; ++index) {
      const std::string key = workloadKey(plan_.worker, index);
      const auto stored = model_.find(key);
      const char* got = lib().cacheGetA(channel_, key.c_str());
      // A key absent from the model is checked with an existence call, since an empty answer to a
      // get would not prove it is gone.
      if (stored == model_.end()) {
        expectEqual(lib().cacheExistsA(channel_, key.c_str()), 0, "final cacheExistsA " + key);
      } else if (got == nullptr || stored->second != got) {
        fail("final cacheGetA " + key + " does not read back as last written");
      }
    }
    if (plan_.ownsHandle) lib().cacheCleanup(channel_);
  }

  zelvik_channel* channel_;
  const WorkloadPlan plan_;
  std::mt19937_64 random_;
  const std::string prefix_;
  PairMap model_;
  WorkloadResult result_;
};

}  // namespace

// Two and three digits give eight characters for workers 0 to 99 and indexes 0 to 999;
// isWorkloadKey() relies on that length, and wipe() and workerPrefix() cut by position.
std::string workloadKey(int worker, int index) {
  char name[16];
  std::snprintf(name, sizeof name, "w%02d-k%03d", worker, index);
  return name;
}

WorkloadResult runWorkload(zelvik_channel* channel, const WorkloadPlan& plan) { return Worker(channel, plan).run(); }

std::vector<WorkloadResult> runWorkloadThreads(const std::vector<zelvik_channel*>& channels, const WorkloadPlan& plan) {
  // Sized before the threads start, so the slots they write to never move.
  std::vector<WorkloadResult> results(channels.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < channels.size(); ++i) {
    WorkloadPlan own = plan;
    own.worker = plan.worker + static_cast<int>(i);
    own.seed = plan.seed + i;
    // The plan and index are captured by value because they change with each turn of the loop; the
    // references stay good because the threads are joined before returning.
    threads.emplace_back([&results, &channels, own, i] { results[i] = runWorkload(channels[i], own); });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

PairMap mergedPairs(const std::vector<WorkloadResult>& results) {
  PairMap pairs;
  // On a duplicate key insert keeps the earlier worker's pair; workers with different numbers have
  // no keys in common.
  for (const WorkloadResult& result : results) pairs.insert(result.pairs.begin(), result.pairs.end());
  return pairs;
}

std::string failuresOf(const std::vector<WorkloadResult>& results) {
  std::string lines;
  for (const WorkloadResult& result : results) {
    for (const std::string& failure : result.failures) lines += failure + "\n";
    if (result.unlistedFailures > 0) lines += "and " + std::to_string(result.unlistedFailures) + " more\n";
  }
  return lines;
}

bool isWorkloadKey(const std::string& key, int* worker) {
  int owner = 0, index = 0, consumed = 0;
  // %n is not counted in the result, so two numbers are expected, and consumed must reach the end
  // of the key.
  if (key.size() != 8 || std::sscanf(key.c_str(), "w%2d-k%3d%n", &owner, &index, &consumed) != 2 || consumed != 8) {
    return false;
  }
  if (worker != nullptr) *worker = owner;
  // Rebuilding the key rejects what sscanf tolerates: "w 7-k003" scans as worker 7, index 3, but
  // is not "w07-k003". The worker is set before this test, so use it only when the result is true.
  return key == workloadKey(owner, index);
}

// Seal digits are among these bytes as well, so a whole value passes. Empty text passes too.
bool isWorkloadValue(const std::string& value) { return value.find_first_not_of(kValueBytes) == std::string::npos; }

bool isWholeWorkloadValue(const std::string& key, const std::string& value) {
  if (value.size() < kSealBytes) return false;
  const std::string body = value.substr(0, value.size() - kSealBytes);
  return isWorkloadValue(value) && value.compare(body.size(), kSealBytes, sealOf(key, body)) == 0;
}

// The count is read once, so the channel should be at rest meanwhile. The texts are copied into
// the map before the cleanup frees the handle's strings, and no other thread may still be using
// strings of that handle.
PairMap listChannel(zelvik_channel* channel) {
  PairMap pairs;
  const int32_t records = lib().cacheCount(channel);
  for (int32_t position = 0; position < records; ++position) {
    pairs[lib().cacheKeyA(channel, position)] = lib().cacheValueA(channel, position);
  }
  lib().cacheCleanup(channel);
  return pairs;
}

// The first line holds the count of operations, each further line a key, a
// tab and its value.
void writeReport(const std::string& path, const WorkerReport& report) {
  std::ofstream out(path, std::ios::binary);
  out << report.operations << '\n';
  for (const auto& [key, value] : report.pairs) out << key << '\t' << value << '\n';
}

WorkerReport readReport(const std::string& path) {
  WorkerReport report;
  std::ifstream in(path, std::ios::binary);
  in >> report.operations;
  // The first getline reads the empty rest of the count's line, which has no tab and is skipped. A
  // file that cannot be opened gives zero operations and no pairs.
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) report.pairs[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return report;
}

// The order is a contract with planFromArguments(): ten words, read by position. The "to:" in
// front keeps the last one from being empty when nothing is announced.
std::vector<std::string> planArguments(const WorkloadPlan& plan) {
  return {std::to_string(plan.worker),   std::to_string(plan.seed),         std::to_string(plan.operations),
          std::to_string(plan.milliseconds), std::to_string(plan.keySpace), std::to_string(plan.largestValue),
          plan.ownsHandle ? "own" : "shared",  plan.exact ? "exact" : "shape",
          std::to_string(plan.blockedAfterMilliseconds), "to:" + plan.announceTo};
}

// Takes ten words from args[first] on; at() throws when there are fewer, and stoi when a number is
// not one. Any word but "own" or "exact" turns its flag off.
WorkloadPlan planFromArguments(const std::vector<std::string>& args, size_t first) {
  WorkloadPlan plan;
  plan.worker = std::stoi(args.at(first));
  plan.seed = std::stoull(args.at(first + 1));
  plan.operations = std::stoi(args.at(first + 2));
  plan.milliseconds = std::stoi(args.at(first + 3));
  plan.keySpace = std::stoi(args.at(first + 4));
  plan.largestValue = std::stoi(args.at(first + 5));
  plan.ownsHandle = args.at(first + 6) == "own";
  plan.exact = args.at(first + 7) == "exact";
  plan.blockedAfterMilliseconds = std::stoi(args.at(first + 8));
  plan.announceTo = args.at(first + 9).substr(3);
  return plan;
}

int askedOrBounded(const char* variable, int bounded) {
  const char* asked = std::getenv(variable);
  // A variable that is set but not a number gives 0, not the bounded amount.
  return asked != nullptr ? std::atoi(asked) : bounded;
}

uint64_t stressSeed() {
  const char* given = std::getenv("ZELVIK_STRESS_SEED");
  // The remainder keeps a clock seed to ten digits at most, short enough to type again.
  const uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 10)
                                         : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
  std::printf("seed %llu (replay with ZELVIK_STRESS_SEED=%llu)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  return seed;
}

}  // namespace zelvik::test
