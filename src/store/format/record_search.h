// The search of a channel's RecordArea for a key by walking its records: what
// every lookup falls back to when the index cannot answer, and the only
// search of a prefix. It takes no lock and is as safe as the walk
// (record_area.h) on bytes that change under it: the caller holds the data
// lock, or checks the channel's sequence word around it.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/format/record_area.h"

namespace zelvik {

enum class KeyMatch { Exact, Prefix };

// What a search may hand back; null members are not wanted.
struct FindOutputs {
  uint8_t** address = nullptr;
  int32_t* position = nullptr;  // the walk's alone: a lookup through the index knows no position
  uint32_t* stamp = nullptr;
  // Written when no record is found: whether the search walked to the very
  // end of the used area, its records as many as recordCount, and the header
  // words are plausible, so that the key is surely absent (false when damage
  // stopped it short, or the header words cannot be true).
  bool* walkedWholeArea = nullptr;
  // The found record's lengths, as the search checked them against the used
  // area: the ones to work with, never lengths read from it again.
  RecordLengths* lengths = nullptr;
  // Set when the index contradicted itself or the area and the search walked
  // instead: a writer then leaves it to be built afresh.
  bool* indexDamaged = nullptr;
};

enum class FindResult { NotFound, Found };

// Visits the records from `from` (the first record when 0) and answers the
// first whose key equals `key` (Exact) or begins with it (Prefix); holes are
// passed over. Outputs are written only when a record is found,
// walkedWholeArea only when none is. A search from a later offset (a wipe
// that goes on behind the records it removed) knows no position, and says
// by walkedWholeArea only that it walked from there to the end.
FindResult findRecord(RecordArea area, const UsedArea& used, std::string_view key, KeyMatch match,
                      const FindOutputs& outputs, uint32_t from = 0);
FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs);

}  // namespace zelvik
