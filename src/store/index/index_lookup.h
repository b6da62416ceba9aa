// Finding a key's record: through the channel's index of its keys when the
// index can answer for the area, else by the walk.
#pragma once

#include <string_view>

#include "store/format/record_search.h"
#include "store/index/key_index_view.h"

namespace zelvik {

// Finds the record of `key` through the index (key_index.h) when the index
// can answer for the area as `used` reads it, else by the walk; a key the
// index does not hold, in lines whose checksums hold, is surely absent.
// Position is never written. As safe as the walk on bytes that change under
// it.
FindResult lookupRecord(RecordArea area, KeyIndex index, const UsedArea& used, std::string_view key,
                        const FindOutputs& outputs);

}  // namespace zelvik
