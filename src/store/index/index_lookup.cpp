#include "store/index/index_lookup.h"

#include "store/index/key_index.h"

namespace zelvik {

FindResult lookupRecord(RecordArea area, KeyIndex index, const UsedArea& used, std::string_view key,
                        const FindOutputs& outputs) {
  if (index.base == nullptr) return findRecord(area, used, key, KeyMatch::Exact, outputs);
  const IndexHit hit = lookupKey(index, area, used, key);
  switch (hit.outcome) {
    case IndexLookup::found: {
      uint8_t* record = area.base + hit.offset;
      if (outputs.address != nullptr) *outputs.address = record;
      if (outputs.lengths != nullptr) *outputs.lengths = hit.lengths;
      if (outputs.stamp != nullptr) *outputs.stamp = loadStamp(record, hit.lengths);
      return FindResult::Found;
    }
    case IndexLookup::absent:
      if (outputs.walkedWholeArea != nullptr) *outputs.walkedWholeArea = used.plausible;
      return FindResult::NotFound;
    case IndexLookup::damaged:
      if (outputs.indexDamaged != nullptr) *outputs.indexDamaged = true;
      break;
    case IndexLookup::unusable: break;
  }
  return findRecord(area, used, key, KeyMatch::Exact, outputs);
}

}  // namespace zelvik
