#include "support/length_cycle.h"

#include <map>
#include <memory>

namespace zelvik::bench {
namespace {

// The cycle's texts of every pair, cut from the pair's two workload values
// put end to end (64 bytes, enough for the longest length).
std::unique_ptr<std::vector<std::string>> textsOf(const Workload& work) {
  auto texts = std::make_unique<std::vector<std::string>>();
  texts->reserve(work.size() * std::size(kCycleLengths));
  for (size_t i = 0; i < work.size(); ++i) {
    const std::string both = work.values[i] + work.otherValues[i];
    for (const size_t length : kCycleLengths) texts->push_back(both.substr(0, length));
  }
  return texts;
}

const std::vector<std::string>& cycleTexts(const Workload& work) {
  static std::map<const Workload*, std::unique_ptr<std::vector<std::string>>> built;
  auto& slot = built[&work];
  if (!slot) slot = textsOf(work);
  return *slot;
}

}  // namespace

LengthCycle::LengthCycle(const Workload& work) : work_(work), texts_(cycleTexts(work)), held_(work.size(), 0) {}

}  // namespace zelvik::bench
