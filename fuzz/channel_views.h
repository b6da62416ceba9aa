// A channel's record area and key index as the harnesses make them: heap
// blocks of exactly their sizes, so that the sanitizer sees any access past
// them, laid out packed or spaced as a bit of the input picks (so that one
// corpus covers both), filled by the record area's own writers from the
// input's pairs, and written into by the input where no writer would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "store/journal/journal.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"

namespace zelvik::fuzz {

// The format that bit `bit` of `bits` picks.
inline AreaFormat formatPicked(uint8_t bits, uint8_t bit) {
  return (bits & bit) != 0 ? AreaFormat::spaced : AreaFormat::packed;
}

struct Views {
  std::vector<uint8_t> region;
  std::vector<uint8_t> index;
  AreaFormat format = AreaFormat::packed;

  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size()), format}; }
  KeyIndex keyIndex() { return {index.data(), static_cast<uint32_t>(index.size())}; }
};

// Stores up to 48 of the input's pairs and builds the index from them;
// their keys join `keys`.
inline void storeInputPairs(Input& input, Views& views, std::vector<std::string>& keys) {
  const auto regionSize = static_cast<uint32_t>(views.region.size());
  std::vector<uint8_t> journal(journalBytesFor(regionSize), 0);
  EnumCursor keyCursor, valueCursor;
  for (int pair = 0; pair < 48 && !input.exhausted(); ++pair) {
    const std::string key = input.text(20);
    storeRecord(views.area(), {journal.data(), static_cast<uint32_t>(journal.size())}, key, input.text(40),
                {keyCursor, valueCursor});
    keys.push_back(key);
  }
  rebuildIndex(views.keyIndex(), views.area());
}

// A write of a byte, or of a word when `wholeWord`, somewhere into `target`.
inline void writeStrayWord(Input& input, std::vector<uint8_t>& target, bool wholeWord) {
  if (target.empty()) return;
  const uint32_t at = input.below(static_cast<uint32_t>(target.size()));
  const uint32_t word = input.word();
  const size_t bytes = std::min<size_t>(wholeWord ? 4 : 1, target.size() - at);
  for (size_t i = 0; i < bytes; ++i) target[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

// One to eight writes of a byte or a word into the region or the index;
// whether any went into the region.
inline bool writeStrayBytes(Input& input, Views& views) {
  bool intoRegion = false;
  for (int writes = 1 + input.byte() % 8; writes > 0; --writes) {
    const uint8_t how = input.byte();
    intoRegion = intoRegion || (how & 1) == 0;
    writeStrayWord(input, how & 1 ? views.index : views.region, (how & 2) != 0);
  }
  return intoRegion;
}

}  // namespace zelvik::fuzz
