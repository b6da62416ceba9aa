/*
 * Writers store and delete a small set of keys they share while readers check that what they get
 * could have been stored whole. A value can be proved from its own text: it begins with a number
 * that encodes writer and counter, and from these and the key the entire value is built again and
 * compared. Each thread runs its own SharedKeysThread, and runSharedKeys merges the results once
 * the calls are done. Writers also remember the last thing they did to each key, which
 * disagreementsWithLastWords holds against the final content of the channel.
 */
#include "reliability/shared_keys.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "support/library.h"

namespace zelvik::test {
namespace {

// Writer numbers must lie in 0 to 63: a larger one would spill into the counter when numberOf
// packs the two together.
constexpr int kWriterNumbers = 64;
// An age no pair of a test run can reach: a larger one is a stamp read torn.
constexpr uint32_t kOldestAgeMilliseconds = 30 * 60 * 1000;

// The product wraps at 2^32 and its top four bits, 0 to 15, are reduced to one digit. For payload
// 65 the wrapped product is 739632625, whose top bits are 2, so the digit is 2.
uint32_t checkDigit(uint32_t payload) { return (payload * 2654435761u >> 28) % 10; }

// The number a value begins with: writer and counter, and a check digit
// over them, so that digits of two numbers mixed seldom make a valid one.
// Stays below 2^31, which cacheGetIntA saturates at, since the counters run
// from 1 to kCounterCycle and round again.
constexpr uint32_t kCounterCycle = 3000000;

// Writer 1 with counter 1 gives payload 1 * 64 + 1 = 65 and the number 652. The largest payload is
// 3000000 * 64 + 63 = 192000063, so the number stays at or below 1920000639.
uint32_t numberOf(int writer, uint32_t counter) {
  const uint32_t payload = counter * kWriterNumbers + static_cast<uint32_t>(writer);
  return payload * 10 + checkDigit(payload);
}

// Undoes numberOf: 652 has check digit 2 and payload 65, hence writer 1 and counter 1. A payload
// below 64 would mean counter 0, which no store uses. The outputs are left untouched on failure.
bool splitNumber(uint32_t number, int& writer, uint32_t& counter) {
  const uint32_t payload = number / 10;
  if (number % 10 != checkDigit(payload) || payload < kWriterNumbers) return false;
  writer = static_cast<int>(payload % kWriterNumbers);
  counter = payload / kWriterNumbers;
  return true;
}

// Mostly short; every sixteenth store a few kilobytes, so that a key's record
// grows and shrinks by much and moves every record behind it.
size_t paddingLength(uint32_t counter) { return counter % 16 == 0 ? 1000 + counter * 31 % 3000 : counter * 7 % 97; }

// The work of one thread, writer or reader as the plan says. It keeps a reference to the plan,
// which must outlive it, and run() moves the result out, so an object is good for one run.
class SharedKeysThread {
 public:
  SharedKeysThread(zelvik_channel* channel, const SharedKeysPlan& plan, int number, uint64_t seed)
      : channel_(channel), plan_(plan), number_(number), seed_(seed), random_(seed) {}

  SharedKeysResult run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan_.milliseconds);
    // The deadline is looked at between steps, so a step under way, a whole listing included, is
    // finished first.
    for (int step = 0; step < plan_.operations && std::chrono::steady_clock::now() < deadline; ++step) {
      if (plan_.writers) write();
      else read();
      if (plan_.ownsHandle && step % 64 == 63) lib().cacheCleanup(channel_);
    }
    // The writer's number becomes part of the name, as in "shared03@2", so that entries of several
    // writers for one key can live in one map.
    for (const auto& [key, word] : lastWords_) result_.lastWords[key + "@" + std::to_string(number_)] = word;
    return std::move(result_);
  }

 private:
  int below(int bound) { return static_cast<int>(random_() % static_cast<uint64_t>(bound)); }

  // Keeps the first failures in full and only counts the rest. The call number in the line is that
  // of the call just finished, since timed() counts a call before anything judges its answer.
  void fail(const std::string& what) {
    if (result_.failures.size() == WorkloadResult::kListedFailures) {
      ++result_.unlistedFailures;
      return;
    }
    std::ostringstream line;
    line << (plan_.writers ? "writer " : "reader ") << number_ << " seed " << seed_ << " call " << result_.calls
         << ": " << what;
    result_.failures.push_back(line.str());
  }

  // Runs one call, timed: a call that waits longer than the plan allows was
  // blocked by a writer, live or dead.
  template <typename Call>
  auto timed(const std::string& name, Call call) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = call();
    const auto took = std::chrono::steady_clock::now() - start;
    ++result_.calls;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    // Judged after the call has come back; a call that does not return is not reported from here.
    if (milliseconds > plan_.blockedAfterMilliseconds) {
      fail(name + " was blocked for " + std::to_string(milliseconds) + " ms");
    }
    return answer;
  }

  // Checked only when the thread has the handle to itself: on a shared one, another thread's call
  // may have set the error in between. It must follow the call it judges, before any other on the
  // handle.
  void expectLastError(std::initializer_list<int32_t> allowed, const std::string& call) {
    if (!plan_.ownsHandle) return;
    const int32_t error = lib().cacheError(channel_);
    if (std::find(allowed.begin(), allowed.end(), error) == allowed.end()) {
      fail(call + " left the last error " + std::to_string(error));
    }
  }

  void write() {
    const std::string key = sharedKey(below(plan_.keys));
    // One step in ten deletes. The key may already be gone through another writer, so
    // CACHE_NOT_FOUND is as good an answer as CACHE_OK.
    if (below(10) == 0) {
      const int32_t removed = timed("cacheDeleteA", [&] { return lib().cacheDeleteA(channel_, key.c_str()); });
      if (removed != CACHE_OK && removed != CACHE_NOT_FOUND) fail("cacheDeleteA " + key + " gave " + std::to_string(removed));
      // Empty text stands for a delete. It cannot be confused with a store, since every stored
      // value begins with a number.
      lastWords_[key] = "";
      return;
    }
    // Runs 1, 2, up to 3000000 and then 1 again, never 0, which splitNumber would reject.
    counter_ = counter_ % kCounterCycle + 1;
    const std::string value = sharedValue(key, number_, counter_);
    const int32_t stored = timed("cacheSetA", [&] { return lib().cacheSetA(channel_, key.c_str(), value.c_str()); });
    if (stored != CACHE_OK) fail("cacheSetA " + key + " gave " + std::to_string(stored));
    lastWords_[key] = value;
  }

  void read() {
    const std::string key = sharedKey(below(plan_.keys));
    // Each single read has one chance in six; the listing takes the remaining two.
    switch (below(6)) {
      case 0: return readValue(key);
      case 1: return readInteger(key);
      case 2: return readExistence(key);
      case 3: return readAge(key);
      default: return list();
    }
  }

  void readValue(const std::string& key) {
    const char* value = timed("cacheGetA", [&] { return lib().cacheGetA(channel_, key.c_str()); });
    const std::string call = "cacheGetA " + key;
    if (value == nullptr) return fail(call + " gave a null pointer");
    // Empty text is a right answer, as the key may be deleted or not yet stored; anything else
    // must be a whole value of this very key.
    if (*value != 0 && !isSharedValue(key, value)) fail(call + " gave a value no writer stored: " + value);
    expectLastError({CACHE_OK, CACHE_NOT_FOUND}, call);
  }

  void readInteger(const std::string& key) {
    const int32_t number = timed("cacheGetIntA", [&] { return lib().cacheGetIntA(channel_, key.c_str()); });
    int writer = 0;
    uint32_t counter = 0;
    // 0 can only stand for no value, since the smallest number a store uses has payload 64 and so
    // is at least 640. The sign is tested before the cast, which would turn a negative answer into
    // a large number.
    if (number != 0 && (number < 0 || !splitNumber(static_cast<uint32_t>(number), writer, counter))) {
      fail("cacheGetIntA " + key + " gave " + std::to_string(number) + ", which no value begins with");
    }
    expectLastError({CACHE_OK, CACHE_NOT_FOUND}, "cacheGetIntA " + key);
  }

  void readExistence(const std::string& key) {
    const int32_t exists = timed("cacheExistsA", [&] { return lib().cacheExistsA(channel_, key.c_str()); });
    if (exists != 0 && exists != 1) fail("cacheExistsA " + key + " gave " + std::to_string(exists));
  }

  void readAge(const std::string& key) {
    // Read as unsigned, a negative answer becomes huge, -1 turning into 4294967295, and so fails
    // the same upper bound.
    const auto age = static_cast<uint32_t>(timed("cacheLastUpdateA", [&] { return lib().cacheLastUpdateA(channel_, key.c_str()); }));
    if (age > kOldestAgeMilliseconds) fail("cacheLastUpdateA " + key + " gave an age of " + std::to_string(age) + " ms");
    expectLastError({CACHE_OK, CACHE_NOT_FOUND}, "cacheLastUpdateA " + key);
  }

  // Every position the count gives and one past it: the count may change
  // between the calls, so an empty answer is right anywhere; any other must
  // be a shared key, or a whole value of the key it names.
  void list() {
    const int32_t count = timed("cacheCount", [&] { return lib().cacheCount(channel_); });
    if (count < 0 || count > plan_.keys) return fail("cacheCount gave " + std::to_string(count));
    for (int32_t position = 0; position <= count; ++position) {
      const std::string at = " at " + std::to_string(position);
      const char* key = timed("cacheKeyA", [&] { return lib().cacheKeyA(channel_, position); });
      if (key == nullptr) return fail("cacheKeyA" + at + " gave a null pointer");
      if (*key != 0 && !isSharedKey(key, plan_.keys)) fail("cacheKeyA" + at + " listed " + key);
      expectLastError({CACHE_OK, CACHE_NOT_FOUND}, "cacheKeyA" + at);
      const char* value = timed("cacheValueA", [&] { return lib().cacheValueA(channel_, position); });
      if (value == nullptr) return fail("cacheValueA" + at + " gave a null pointer");
      // Checked against the key inside the value, not the one cacheKeyA just gave: a store or
      // delete between the two calls may have put another pair at this position.
      if (*value != 0 && !isSharedValue(keyNamedBy(value), value)) fail("cacheValueA" + at + " gave " + value);
      expectLastError({CACHE_OK, CACHE_BAD_ARGUMENT}, "cacheValueA" + at);
    }
  }

  zelvik_channel* channel_;
  const SharedKeysPlan& plan_;
  const int number_;
  const uint64_t seed_;
  std::mt19937_64 random_;
  uint32_t counter_ = 0;
  std::map<std::string, std::string> lastWords_;
  SharedKeysResult result_;
};

}  // namespace

// Pads to two digits: 3 gives "shared03" and 12 gives "shared12".
std::string sharedKey(int index) {
  const std::string number = std::to_string(index);
  return "shared" + std::string(number.size() < 2 ? 1 : 0, '0') + number;
}

// Compares with the generated names instead of parsing, so "shared3", "shared003" or an index
// outside the range is refused.
bool isSharedKey(const std::string& key, int keys) {
  for (int index = 0; index < keys; ++index) {
    if (key == sharedKey(index)) return true;
  }
  return false;
}

// Key "shared03", writer 1 and counter 1 give "652:shared03:bbbbbbb". The letter moves on every
// eight bytes and starts one further for the next counter, so at any one place in the padding two
// successive counters differ, and a mix of their padding shows.
std::string sharedValue(const std::string& key, int writer, uint32_t counter) {
  std::string padding(paddingLength(counter), 'a');
  for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<char>('a' + (counter + i / 8) % 26);
  return std::to_string(numberOf(writer, counter)) + ":" + key + ":" + padding;
}

// The number only tells which value to expect; the comparison of the full text decides, so a cut,
// mixed or lengthened value fails. Empty text, a leading sign or a number too large for 32 bits
// fails in the parse. `writer` may be set even when the answer is false, so use it only after
// true.
bool isSharedValue(const std::string& key, const std::string& value, int* writer) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  int signer = 0;
  uint32_t counter = 0;
  if (error != std::errc() || !splitNumber(number, signer, counter)) return false;
  if (writer != nullptr) *writer = signer;
  return value == sharedValue(key, signer, counter);
}

// Takes the text between the first two colons, "shared03" from "652:shared03:bbbbbbb". With fewer
// than two colons it gives an empty key, for which isSharedValue then refuses the text.
std::string keyNamedBy(const std::string& value) {
  const size_t first = value.find(':');
  const size_t second = first == std::string::npos ? first : value.find(':', first + 1);
  return second == std::string::npos ? "" : value.substr(first + 1, second - first - 1);
}

// Whatever change came last to a key was also the last its own writer made there, so the final
// state must match some writer's last word. It needs the words of all writers that ran; the result
// is empty when everything agrees.
std::string disagreementsWithLastWords(const PairMap& channelPairs, const PairMap& lastWords, int keys) {
  std::string lines;
  for (const auto& [key, value] : channelPairs) {
    int writer = 0;
    if (!isSharedKey(key, keys) || !isSharedValue(key, value, &writer)) {
      lines += key + " holds a value no writer stored\n";
    } else if (const auto word = lastWords.find(key + "@" + std::to_string(writer));
               word == lastWords.end() || word->second != value) {
      lines += key + " holds a value other than its writer " + std::to_string(writer) + " stored last\n";
    }
  }
  for (int index = 0; index < keys; ++index) {
    // The "@" closes the key, so the scan for "shared10" does not take in the words of
    // "shared100".
    const std::string key = sharedKey(index), ofKey = key + "@";
    if (channelPairs.count(key) != 0) continue;
    bool touched = false, removedLast = false;
    for (auto word = lastWords.lower_bound(ofKey); word != lastWords.end() && word->first.starts_with(ofKey); ++word) {
      touched = true;
      removedLast = removedLast || word->second.empty();
    }
    // One writer whose last word is a delete is enough to explain the absence, whatever the others
    // stored. A key nobody touched is rightly missing.
    if (touched && !removedLast) lines += key + " is missing, though no writer removed it last\n";
  }
  return lines;
}

// Thread i works as number plan.first + i. Processes on the same channel need ranges that do not
// overlap, or their values and last words could not be told apart.
SharedKeysResult runSharedKeys(const std::vector<zelvik_channel*>& channels, const SharedKeysPlan& plan) {
  SharedKeysResult all;
  std::mutex merging;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < channels.size(); ++i) {
    // `i` is captured by value because the loop changes it while threads start; the rest is
    // captured by reference and outlives them through the joins below.
    threads.emplace_back([&, i] {
      SharedKeysResult own =
          SharedKeysThread(channels[i], plan, plan.first + static_cast<int>(i), plan.seed + i).run();
      std::lock_guard<std::mutex> hold(merging);
      all.calls += own.calls;
      all.failures.insert(all.failures.end(), own.failures.begin(), own.failures.end());
      all.unlistedFailures += own.unlistedFailures;
      all.lastWords.insert(own.lastWords.begin(), own.lastWords.end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  return all;
}

// Nine arguments in the order sharedKeysPlanFromArguments reads them. The "to:" keeps the last one
// from being empty when there is nobody to announce to.
std::vector<std::string> sharedKeysArguments(const SharedKeysPlan& plan) {
  return {plan.writers ? "writers" : "readers",      std::to_string(plan.first),
          std::to_string(plan.seed),                 std::to_string(plan.operations),
          std::to_string(plan.milliseconds),         std::to_string(plan.keys),
          plan.ownsHandle ? "own" : "shared",        std::to_string(plan.blockedAfterMilliseconds),
          "to:" + plan.announceTo};
}

// A missing argument or one that is not a number throws. Any first word other than "writers" makes
// readers, and any handle word other than "own" means shared.
SharedKeysPlan sharedKeysPlanFromArguments(const std::vector<std::string>& args, size_t first) {
  SharedKeysPlan plan;
  plan.writers = args.at(first) == "writers";
  plan.first = std::stoi(args.at(first + 1));
  plan.seed = std::stoull(args.at(first + 2));
  plan.operations = std::stoi(args.at(first + 3));
  plan.milliseconds = std::stoi(args.at(first + 4));
  plan.keys = std::stoi(args.at(first + 5));
  plan.ownsHandle = args.at(first + 6) == "own";
  plan.blockedAfterMilliseconds = std::stoi(args.at(first + 7));
  // Drops the three characters of "to:", leaving an empty name if none was given.
  plan.announceTo = args.at(first + 8).substr(3);
  return plan;
}

std::string failuresOf(const SharedKeysResult& result) {
  std::string lines;
  for (const std::string& failure : result.failures) lines += failure + "\n";
  if (result.unlistedFailures > 0) lines += "and " + std::to_string(result.unlistedFailures) + " more\n";
  return lines;
}

}  // namespace zelvik::test
