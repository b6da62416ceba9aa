// The bytes of a channel as the library maps them into this process, reached
// through the handle it returned. Only a test looks inside a handle this
// way, and only while no writer is at work: no lock is taken.
#pragma once

#include <string>

#include "store/changes/area_repair.h"
#include "store/index/key_index_view.h"
#include "zelvik.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel);
// The index of its keys, as this process maps it; none on Windows.
KeyIndex indexOf(zelvik_channel* channel);

inline AreaCheck checkChannelBytes(zelvik_channel* channel) { return checkArea(areaOf(channel)); }

// What a check of the channel's index against its area found wrong, in
// words, or empty when it agrees and can answer lookups. A channel without an
// index (Windows) has nothing to disagree.
std::string indexProblemOf(zelvik_channel* channel);

// Cuts the area back to its whole records, keeps the newest record of a key
// stored twice and builds the index of its keys afresh, as
// `zelvik check --repair` does.
void repairChannelBytes(zelvik_channel* channel);

}  // namespace zelvik::test
