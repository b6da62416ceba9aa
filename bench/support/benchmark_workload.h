// The workload every benchmark shares: n pairs of 16-byte keys and 32-byte
// values, random letters and digits from a fixed seed, so that every store
// and every run sees the same bytes, a uniform random sequence of the pairs'
// indices to pick keys from without paying for a generator inside the timed
// loop, and keys of the same shape that none of the pairs has, for misses and
// for inserts of new keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvik::bench {

constexpr size_t kKeyBytes = 16;
constexpr size_t kValueBytes = 32;

struct Workload {
  std::vector<std::string> keys;         // distinct, in the order they are stored
  std::vector<std::string> values;       // values[i] belongs to keys[i]
  std::vector<std::string> otherValues;  // same lengths, other bytes: replacements that move nothing
  std::vector<uint32_t> picks;           // uniform indices into keys; length a power of two
  std::vector<std::string> absentKeys;   // distinct, random, none of them in keys; length a power of two

  size_t size() const { return keys.size(); }
  // The i-th random pick, wrapping around the sequence.
  size_t pick(size_t i) const { return picks[i & (picks.size() - 1)]; }
  // The i-th absent key, wrapping around them.
  const std::string& absent(size_t i) const { return absentKeys[i & (absentKeys.size() - 1)]; }
};

// The workload of `pairs` pairs, built once per size and kept for the run.
const Workload& workload(size_t pairs);

// A key of the workload's shape that no workload holds ("~" is no letter or
// digit), for misses; `serial` makes it unique.
std::string absentKey(size_t serial);

// Random letters and digits, for texts of other lengths.
std::string randomText(size_t length, uint64_t seed);

}  // namespace zelvik::bench
