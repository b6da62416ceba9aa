// The bytes of a channel as the library maps them into this process, reached
// through the handle it returned. Only a test looks inside a handle this
// way, and only while no writer is at work: no lock is taken.
//
// The area carries its format: packed under Windows (records from offset 8),
// spaced on Linux (records and holes from offset 20, behind the hole words).
// A test that damages a record finds it by walking, never at an offset it
// worked out from the sizes of the records before it, which a hole changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/changes/area_repair.h"
#include "store/index/key_index_view.h"
#include "zelvik.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel);
// The index of its keys, as this process maps it; none on Windows.
KeyIndex indexOf(zelvik_channel* channel);

inline AreaCheck checkChannelBytes(zelvik_channel* channel) { return checkArea(areaOf(channel)); }

// The offset of the record of `key`, walked to from the first record over
// the holes; 0 when the walk reaches no such record.
uint32_t offsetOfKey(zelvik_channel* channel, std::string_view key);

// Where the used area ends, as its header words say: the first record's
// offset plus usedBytes.
uint32_t usedEndOf(zelvik_channel* channel);

// Writes the hole words of a spaced area's header; a packed area has none,
// and is left as it is.
void storeHoleWords(zelvik_channel* channel, uint32_t freedBytes, uint32_t passHole);

// What a check of the channel's index against its area found wrong, in
// words, or empty when it agrees and can answer lookups. A channel without an
// index (Windows) has nothing to disagree.
std::string indexProblemOf(zelvik_channel* channel);

// Cuts the area back to its whole records, keeps the newest record of a key
// stored twice and builds the index of its keys afresh, as
// `zelvik check --repair` does.
void repairChannelBytes(zelvik_channel* channel);

}  // namespace zelvik::test
