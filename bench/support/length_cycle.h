// Values that change a pair's length on every set: each set of a pair gives
// it the next of 24, 40 and 33 bytes, in turn, starting from the workload's
// 32, so that no set ever stores a value of the length the pair held. The
// lengths go both ways around the workload's, so that a store which keeps
// spare room behind a value still has to shrink some records and grow
// others. The texts are the workload's own bytes, built once per workload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/benchmark_workload.h"

namespace zelvik::bench {

inline constexpr size_t kCycleLengths[] = {24, 40, 33};

class LengthCycle {
 public:
  explicit LengthCycle(const Workload& work);

  // The value that the next set of pair i stores; advance(i) once it is
  // stored.
  const std::string& following(size_t i) const { return texts_[i * kSteps + held_[i] % kSteps]; }
  void advance(size_t i) { held_[i] = static_cast<uint8_t>(held_[i] % kSteps + 1); }

  // The value pair i holds now.
  const std::string& held(size_t i) const { return held_[i] == 0 ? work_.values[i] : texts_[i * kSteps + held_[i] - 1]; }

  // Calls restore(i) for every pair that no longer holds the workload's
  // value, so that a benchmark can leave its store as it found it.
  template <typename Restore>
  void forEachChanged(Restore restore) const {
    for (size_t i = 0; i < held_.size(); ++i) {
      if (held_[i] != 0) restore(i);
    }
  }

 private:
  static constexpr size_t kSteps = std::size(kCycleLengths);
  const Workload& work_;
  const std::vector<std::string>& texts_;  // kSteps per pair, in the cycle's order
  std::vector<uint8_t> held_;              // per pair: 0 the workload's value, k the cycle's k-th length
};

}  // namespace zelvik::bench
