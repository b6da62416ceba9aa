// Writers and readers on the same few keys of one channel, as threads of one
// process or of several. Writers store and remove the keys "shared00" to
// "sharedNN" with values that name their writer and a counter of its own;
// readers ask for those keys with every read the library answers without a
// lock (value, integer, existence, age, and the pairs by position) and check
// each answer against the shape alone, since no model of several writers'
// order is exact.
//
// A value is a number, a colon, its key, a colon and padding:
// "4711:shared03:ccccdd...". The number carries the writer, the counter and a
// check digit over them, so that cacheGetIntA's answer can be checked too;
// the padding's length and bytes follow from the counter, some values run to
// kilobytes, so that stores resize records and move the ones behind them. A
// value read is right only when it is exactly the one its number says, for
// the key it was read under: a torn value, or one mixing the bytes of two
// stores or two keys, is told at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reliability/workload.h"
#include "zelvik.h"

namespace zelvik::test {

struct SharedKeysPlan {
  bool writers = true;       // the threads write, else they read
  int first = 0;             // the first thread's number; a writer signs its values with it (0..63)
  uint64_t seed = 1;
  int operations = 1 << 30;  // per thread, at most
  int milliseconds = 3000;   // and for at most this long
  int keys = 6;
  // Whether each thread has its handle to itself; threads sharing one neither
  // read its last error nor free its strings.
  bool ownsHandle = true;
  int blockedAfterMilliseconds = 10000;
  // When not empty, the process announces itself there once its channels
  // are open (worker_process.h).
  std::string announceTo;
};

struct SharedKeysResult {
  long long calls = 0;
  std::vector<std::string> failures;  // the first few, with the seed
  long long unlistedFailures = 0;
  // A writer's last word on each key it touched, under "key@writer": the
  // value it last stored, or empty when its last call removed the key.
  PairMap lastWords;
};

// Runs thread plan.first + i with seed plan.seed + i on channels[i] (entries
// may repeat one handle) and returns the results of all of them together.
SharedKeysResult runSharedKeys(const std::vector<zelvik_channel*>& channels, const SharedKeysPlan& plan);

std::string sharedKey(int index);
bool isSharedKey(const std::string& key, int keys);
// The value that `writer` stores under `key` as its `counter`th store.
std::string sharedValue(const std::string& key, int writer, uint32_t counter);
// Whether `value` is exactly one that some writer stores under `key`; its
// writer when so.
bool isSharedValue(const std::string& key, const std::string& value, int* writer = nullptr);
// The key a value names, or empty.
std::string keyNamedBy(const std::string& value);

// Whether the channel's pairs are what the writers last left: each pair a
// shared key holding exactly its writer's last word on it, and each absent
// key one that a writer removed last. The disagreements, one per line.
std::string disagreementsWithLastWords(const PairMap& channelPairs, const PairMap& lastWords, int keys);

std::vector<std::string> sharedKeysArguments(const SharedKeysPlan& plan);
SharedKeysPlan sharedKeysPlanFromArguments(const std::vector<std::string>& args, size_t first);

std::string failuresOf(const SharedKeysResult& result);

}  // namespace zelvik::test
