// The record-area primitives driven by a script of searches, stores and
// removals, in two modes chosen by the first byte:
// - on an area built only by the script, every step is checked against a
//   model of the pairs in position order, the area stays whole, and the two
//   cursors of the handle keep addressing the positions they held;
// - on arbitrary region bytes, nothing is read or written outside the
//   region, a store that does not fit changes no byte, and an area that was
//   whole before a step is whole after it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "store/changes/area_repair.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"

namespace {

using namespace zelvik;

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return at_ >= size_; }
  uint8_t byte() { return done() ? 0 : data_[at_++]; }

  // Text of up to `longest` bytes; a zero byte reads as 0x01, since stored
  // text never holds one.
  std::string text(size_t longest) {
    const size_t length = std::min<size_t>(byte() % (longest + 1), size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    std::replace(out.begin(), out.end(), '\0', '\x01');
    return out;
  }

  void fill(uint8_t* out, size_t bytes) {
    const size_t taken = std::min(bytes, size_ - std::min(at_, size_));
    std::memcpy(out, data_ + at_, taken);
    at_ += taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

void require(bool condition) {
  if (!condition) std::abort();
}

// The address of the record at `position` of a whole area, or the end of the
// used area for the position just past the last record.
uint8_t* recordAddress(RecordArea area, const Pairs& pairs, size_t position) {
  uint8_t* record = area.base + layout::kFirstRecord;
  for (size_t i = 0; i < position; ++i) record += pairs[i].first.size() + pairs[i].second.size() + 20;
  return record;
}

size_t findModel(const Pairs& pairs, const std::string& key, KeyMatch match) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string& stored = pairs[i].first;
    if (match == KeyMatch::Exact ? stored == key : stored.compare(0, key.size(), key) == 0 && stored.size() >= key.size()) {
      return i;
    }
  }
  return pairs.size();
}

void requireMatchesModel(RecordArea area, const Pairs& pairs) {
  const AreaCheck check = checkArea(area);
  require(check.whole() && check.recordCount == static_cast<int32_t>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint8_t* record = recordAddress(area, pairs, i);
    const RecordLengths lengths = loadLengths(record);
    require(lengths.key == pairs[i].first.size() && lengths.value == pairs[i].second.size());
    require(std::memcmp(record + layout::kKeyBytes, pairs[i].first.data(), lengths.key) == 0);
    require(std::memcmp(record + lengths.valueOffset(), pairs[i].second.data(), lengths.value) == 0);
  }
}

// Stores the pair; a store that is refused must have changed no byte.
StoreResult storeOrChangeNothing(RecordArea area, Journal journal, const std::string& key, const std::string& value,
                                 HandleCursors cursors) {
  const std::vector<uint8_t> before(area.base, area.base + area.regionSize);
  const StoreResult result = storeRecord(area, journal, key, value, cursors);
  if (result != StoreResult::Stored) require(std::equal(before.begin(), before.end(), area.base));
  return result;
}

void runModelled(Script& script, RecordArea area, Journal journal) {
  Pairs pairs;
  EnumCursor keyCursor, valueCursor;
  for (int step = 0; step < 64 && !script.done(); ++step) {
    // Place the cursors on positions of the area as it is now.
    keyCursor.index = static_cast<int32_t>(script.byte() % (pairs.size() + 1));
    keyCursor.record = recordAddress(area, pairs, static_cast<size_t>(keyCursor.index));
    valueCursor.index = static_cast<int32_t>(pairs.size());
    valueCursor.record = recordAddress(area, pairs, pairs.size());

    const uint8_t operation = script.byte() % 3;
    const std::string key = script.text(24);
    const KeyMatch match = operation == 1 ? KeyMatch::Prefix : KeyMatch::Exact;
    const size_t modelled = findModel(pairs, key, match);
    uint8_t* address = nullptr;
    int32_t position = -1;
    RecordLengths lengths;
    const FindResult found =
        findRecord(area, key, match, {.address = &address, .position = &position, .lengths = &lengths});
    require((found == FindResult::Found) == (modelled < pairs.size()));
    if (found == FindResult::Found) {
      const std::string value(reinterpret_cast<const char*>(address + lengths.valueOffset()), lengths.value);
      require(position == static_cast<int32_t>(modelled) && value == pairs[modelled].second);
    }

    if (operation == 2) {
      const std::string value = script.text(255);
      const StoreResult stored = storeOrChangeNothing(area, journal, key, value, {keyCursor, valueCursor});
      require(stored != StoreResult::Damaged);
      if (stored == StoreResult::DoesNotFit) continue;
      if (modelled < pairs.size()) pairs[modelled].second = value;
      else pairs.emplace_back(key, value);
    } else if (found == FindResult::Found) {
      require(removeRecord(area, journal, AreaCompanions{}, readUsedArea(area), {address, lengths}, {keyCursor, valueCursor}));
      pairs.erase(pairs.begin() + position);
    }
    requireMatchesModel(area, pairs);
    for (const EnumCursor* cursor : {&keyCursor, &valueCursor}) {
      require(cursor->index >= 0 && cursor->index <= static_cast<int32_t>(pairs.size()));
      require(cursor->record == recordAddress(area, pairs, static_cast<size_t>(cursor->index)));
    }
  }
}

void runOnArbitraryBytes(Script& script, RecordArea area, Journal journal) {
  script.fill(area.base, area.regionSize);
  EnumCursor keyCursor, valueCursor;
  for (int step = 0; step < 32 && !script.done(); ++step) {
    const bool wasWhole = checkArea(area).whole();
    const uint8_t operation = script.byte() % 3;
    const std::string key = script.text(24);
    uint8_t* address = nullptr;
    int32_t position = -1;
    uint32_t stamp = 0;
    RecordLengths lengths;
    const KeyMatch match = operation == 1 ? KeyMatch::Prefix : KeyMatch::Exact;
    const FindResult found = findRecord(
        area, key, match, {.address = &address, .position = &position, .stamp = &stamp, .lengths = &lengths});
    if (found == FindResult::Found) {
      require(address >= area.base && address + lengths.recordSize() <= area.base + area.regionSize);
    }
    if (operation == 2) {
      storeOrChangeNothing(area, journal, key, script.text(255), {keyCursor, valueCursor});
    } else if (found == FindResult::Found) {
      removeRecord(area, journal, AreaCompanions{}, readUsedArea(area), {address, lengths}, {keyCursor, valueCursor});
    }
    if (wasWhole) require(checkArea(area).whole());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  const uint8_t mode = script.byte();
  const uint32_t regionSize = 8 + (uint32_t{script.byte()} << 4 | script.byte() >> 4);
  // The region and the journal are heap blocks of exactly their sizes, so
  // that the sanitizer sees any access past them.
  std::vector<uint8_t> region(regionSize, 0);
  std::vector<uint8_t> journalBytes(journalBytesFor(regionSize), 0);
  const RecordArea area{region.data(), regionSize};
  const Journal journal{journalBytes.data(), static_cast<uint32_t>(journalBytes.size())};
  if (mode & 1) runModelled(script, area, journal);
  else runOnArbitraryBytes(script, area, journal);
  return 0;
}
