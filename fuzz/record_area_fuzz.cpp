// The record-area primitives driven by a script of stores, removals, wipes,
// compaction steps and reads by position, on a packed area or a spaced one
// (with the index and the sequence word a Linux channel keeps beside it) as
// the first byte's second bit says, in two modes chosen by its first bit:
// - on an area built only by the script, every step is checked against a
//   model of the pairs in their documented order (packed: the order in
//   which keys were first stored; spaced: a pair stored anew, or with a
//   value of another size, goes to the end, and every other keeps its place
//   among the rest): a search finds what the model holds, a store is refused
//   exactly when the pair cannot fit, and after each step the area is whole,
//   its records and holes cover the used area, the index agrees with it,
//   the walk gives the model's pairs, and reads by position from either of
//   the handle's two cursors, which persist from step to step as its changes
//   keep them, give the model's order;
// - on arbitrary region bytes, nothing is read or written outside the
//   region, a record handed back lies inside it, a store that is refused
//   changes no pair (no byte of a packed area), and an area that was whole
//   before a step is whole after it, with an index that agrees.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/changes/compaction.h"
#include "store/changes/record_writer.h"
#include "store/format/area_check.h"
#include "store/index/index_lookup.h"
#include "store/index/key_index.h"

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

  void fill(std::vector<uint8_t>& out) {
    const size_t taken = std::min(out.size(), size_ - std::min(at_, size_));
    std::memcpy(out.data(), data_ + at_, taken);
    at_ += taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using Pair = std::pair<std::string, std::string>;
using Pairs = std::vector<Pair>;

void require(bool condition) {
  if (!condition) std::abort();
}

// A channel in plain memory, as one handle changes it: the region, the
// journal, for a spaced area the index and the sequence word (a packed
// area has neither, as on Windows), and the handle's two cursors. Every
// block is a heap block of exactly its size, so that the sanitizer sees any
// access past it.
struct Channel {
  Channel(AreaFormat areaFormat, uint32_t regionSize)
      : format(areaFormat),
        bytes(regionSize, 0),
        journalBytes(journalBytesFor(regionSize), 0),
        indexBytes(areaFormat == AreaFormat::spaced ? indexBytesFor(regionSize) : 0, 0) {}

  bool spaced() const { return format == AreaFormat::spaced; }
  RecordArea area() { return {bytes.data(), static_cast<uint32_t>(bytes.size()), format}; }
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }
  KeyIndex index() {
    return spaced() ? KeyIndex{indexBytes.data(), static_cast<uint32_t>(indexBytes.size())} : KeyIndex{};
  }
  AreaCompanions kept() { return spaced() ? AreaCompanions{index(), &sequence} : AreaCompanions{}; }
  HandleCursors cursors() { return {keyCursor, valueCursor}; }
  void compactionStep() { zelvik::compactionStep(area(), journal(), kept(), cursors()); }

  const AreaFormat format;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> journalBytes;
  std::vector<uint8_t> indexBytes;
  std::atomic<uint32_t> sequence{0};
  EnumCursor keyCursor;
  EnumCursor valueCursor;
};

enum class Operation { Store, RemoveExact, RemovePrefix, Wipe, Compact, ReadAtPosition };

Operation operationOf(uint8_t byte) {
  switch (byte % 8) {
    case 0:
    case 1:
    case 2: return Operation::Store;
    case 3: return Operation::RemoveExact;
    case 4: return Operation::RemovePrefix;
    case 5: return Operation::Wipe;
    case 6: return Operation::Compact;
    default: return Operation::ReadAtPosition;
  }
}

Pair pairOf(const uint8_t* record, RecordLengths lengths) {
  const auto* text = reinterpret_cast<const char*>(record + layout::kKeyBytes);
  return {std::string(text, lengths.key), std::string(text + lengths.key, lengths.value)};
}

// The records a walk from the first reaches, in order.
Pairs walkedPairs(RecordArea area) {
  Pairs pairs;
  RecordWalk walk(area, readUsedArea(area));
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    pairs.push_back(pairOf(record->bytes, record->lengths));
  }
  return pairs;
}

// A record that a search or a walk handed back: whole inside the used area
// it worked on, and no hole.
void requireRecordInside(RecordArea area, const UsedArea& used, const uint8_t* record, RecordLengths lengths) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(area.base);
  require(offset >= firstRecordOf(area) && offset + lengths.recordSize() <= used.end && used.end <= area.regionSize);
  require(area.format == AreaFormat::packed || !isHole(record, lengths));
}

// The cursor that the script's next byte picks.
EnumCursor& cursorPicked(Script& script, Channel& channel) {
  return script.byte() & 1 ? channel.keyCursor : channel.valueCursor;
}

// The modelled run.

size_t findModel(const Pairs& pairs, const std::string& key, KeyMatch match) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string& stored = pairs[i].first;
    const bool prefixed = stored.size() >= key.size() && stored.compare(0, key.size(), key) == 0;
    if (match == KeyMatch::Exact ? stored == key : prefixed) return i;
  }
  return pairs.size();
}

uint64_t recordSizeOf(const std::string& key, const std::string& value) {
  return uint64_t{key.size()} + value.size() + layout::kRecordOverhead;
}

// Where a store puts the pair: in a packed area the record keeps its place;
// in a spaced one only a value of the same size does, and any other goes to
// the end like a new pair.
void storeInModel(Pairs& pairs, AreaFormat format, const std::string& key, const std::string& value) {
  const size_t at = findModel(pairs, key, KeyMatch::Exact);
  if (at < pairs.size() && (format == AreaFormat::packed || pairs[at].second.size() == value.size())) {
    pairs[at].second = value;
    return;
  }
  if (at < pairs.size()) pairs.erase(pairs.begin() + static_cast<ptrdiff_t>(at));
  pairs.emplace_back(key, value);
}

void storeModelled(Script& script, Channel& channel, Pairs& pairs) {
  const std::string key = script.text(24);
  const std::string value = script.text(255);
  const RecordArea area = channel.area();
  const UsedArea used = readUsedArea(area);
  const size_t at = findModel(pairs, key, KeyMatch::Exact);
  // A pair that is there gives its own record's bytes back.
  const uint64_t room = spaceForPairs(area, used) + (at < pairs.size() ? recordSizeOf(key, pairs[at].second) : 0);
  const std::vector<uint8_t> before = channel.bytes;
  const StoreResult stored =
      storeRecord(area, channel.journal(), channel.kept(), used, key, value, channel.cursors());
  require(stored == (room < recordSizeOf(key, value) ? StoreResult::DoesNotFit : StoreResult::Stored));
  if (stored == StoreResult::Stored) {
    storeInModel(pairs, area.format, key, value);
  } else if (area.format == AreaFormat::packed) {
    // A spaced area's refusal may have compacted: the model's check after
    // the step shows that its pairs are as they were.
    require(channel.bytes == before);
  }
}

// A search, by the walk and for an exact key through the index too, finds
// the model's first match at its position; then its record goes.
void removeModelled(Script& script, Channel& channel, Pairs& pairs, KeyMatch match) {
  const std::string key = script.text(24);
  const RecordArea area = channel.area();
  const UsedArea used = readUsedArea(area);
  const size_t modelled = findModel(pairs, key, match);
  FoundRecord found;
  int32_t position = -1;
  const FindResult result =
      findRecord(area, used, key, match, {.address = &found.address, .position = &position, .lengths = &found.lengths});
  require((result == FindResult::Found) == (modelled < pairs.size()));
  if (result != FindResult::Found) return;
  require(position == static_cast<int32_t>(modelled) && pairOf(found.address, found.lengths) == pairs[modelled]);
  if (match == KeyMatch::Exact) {
    uint8_t* looked = nullptr;
    require(lookupRecord(area, channel.index(), used, key, {.address = &looked}) == FindResult::Found);
    require(looked == found.address);
  }
  require(removeRecord(area, channel.journal(), channel.kept(), used, found, channel.cursors()));
  pairs.erase(pairs.begin() + position);
}

void wipeModelled(Script& script, Channel& channel, Pairs& pairs) {
  const std::string prefix = script.text(8);
  const Wiped wiped = wipeRecords(channel.area(), channel.journal(), channel.kept(), prefix, channel.cursors());
  const auto kept = std::remove_if(pairs.begin(), pairs.end(),
                                   [&](const Pair& pair) { return pair.first.compare(0, prefix.size(), prefix) == 0; });
  require(wiped.whole && wiped.removed == pairs.end() - kept);
  pairs.erase(kept, pairs.end());
}

// A read by position from one of the handle's cursors, which it moves.
void readModelled(Script& script, Channel& channel, const Pairs& pairs) {
  EnumCursor& cursor = cursorPicked(script, channel);
  const size_t position = script.byte() % (pairs.size() + 1);
  RecordLengths lengths;
  const uint8_t* record =
      recordAtPosition(channel.area(), readUsedArea(channel.area()), cursor, static_cast<int32_t>(position), lengths);
  if (position == pairs.size()) return require(record == nullptr);
  require(record != nullptr && pairOf(record, lengths) == pairs[position]);
}

// The pairs read by position from `cursor`, a copy of one of the handle's,
// as a host lists them: from the position the cursor holds on to the last,
// then from the first.
void requireListedInOrder(RecordArea area, const UsedArea& used, EnumCursor cursor, const Pairs& pairs) {
  if (pairs.empty()) return;
  const size_t held = static_cast<size_t>(cursor.index);
  const size_t start = cursor.index >= 0 && held < pairs.size() ? held : 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const size_t position = (start + i) % pairs.size();
    RecordLengths lengths;
    const uint8_t* record = recordAtPosition(area, used, cursor, static_cast<int32_t>(position), lengths);
    require(record != nullptr && pairOf(record, lengths) == pairs[position]);
  }
}

void requireMatchesModel(Channel& channel, const Pairs& pairs) {
  const RecordArea area = channel.area();
  const UsedArea used = readUsedArea(area);
  const AreaCheck check = checkArea(area);
  require(check.whole() && check.recordCount == static_cast<int32_t>(pairs.size()));
  require(recordsCoverUsedArea(area, used));
  require(walkedPairs(area) == pairs);
  if (channel.spaced()) {
    require((channel.sequence.load() & 1) == 0 && verifyIndex(channel.index(), area).agrees);
    for (const auto& [key, value] : pairs) {
      uint8_t* record = nullptr;
      RecordLengths lengths;
      const FindOutputs outputs{.address = &record, .lengths = &lengths};
      require(lookupRecord(area, channel.index(), used, key, outputs) == FindResult::Found);
      require(pairOf(record, lengths).second == value);
    }
  }
  requireListedInOrder(area, used, channel.keyCursor, pairs);
  requireListedInOrder(area, used, channel.valueCursor, pairs);
}

void runModelled(Script& script, Channel& channel) {
  rebuildIndex(channel.index(), channel.area());
  Pairs pairs;
  for (int step = 0; step < 64 && !script.done(); ++step) {
    switch (operationOf(script.byte())) {
      case Operation::Store: storeModelled(script, channel, pairs); break;
      case Operation::RemoveExact: removeModelled(script, channel, pairs, KeyMatch::Exact); break;
      case Operation::RemovePrefix: removeModelled(script, channel, pairs, KeyMatch::Prefix); break;
      case Operation::Wipe: wipeModelled(script, channel, pairs); break;
      case Operation::Compact: channel.compactionStep(); break;
      case Operation::ReadAtPosition: readModelled(script, channel, pairs); break;
    }
    requireMatchesModel(channel, pairs);
  }
}

// The run on arbitrary bytes.

void storeOnArbitraryBytes(Script& script, Channel& channel) {
  const std::string key = script.text(24);
  const std::string value = script.text(255);
  const std::vector<uint8_t> before = channel.bytes;
  const Pairs pairsBefore = walkedPairs(channel.area());
  const RecordArea area = channel.area();
  if (storeRecord(area, channel.journal(), channel.kept(), readUsedArea(area), key, value, channel.cursors()) ==
      StoreResult::Stored) {
    return;
  }
  // A spaced area's refusal may have slid records down over holes, in order.
  require(channel.spaced() ? walkedPairs(area) == pairsBefore : channel.bytes == before);
}

void removeOnArbitraryBytes(Script& script, Channel& channel, KeyMatch match) {
  const std::string key = script.text(24);
  const RecordArea area = channel.area();
  const UsedArea used = readUsedArea(area);
  FoundRecord found;
  const FindOutputs outputs{.address = &found.address, .lengths = &found.lengths};
  const FindResult result = match == KeyMatch::Exact ? lookupRecord(area, channel.index(), used, key, outputs)
                                                     : findRecord(area, used, key, match, outputs);
  if (result != FindResult::Found) return;
  requireRecordInside(area, used, found.address, found.lengths);
  removeRecord(area, channel.journal(), channel.kept(), used, found, channel.cursors());
}

void readOnArbitraryBytes(Script& script, Channel& channel) {
  EnumCursor& cursor = cursorPicked(script, channel);
  const RecordArea area = channel.area();
  const UsedArea used = readUsedArea(area);
  RecordLengths lengths;
  if (const uint8_t* record = recordAtPosition(area, used, cursor, script.byte(), lengths)) {
    requireRecordInside(area, used, record, lengths);
  }
}

void runOnArbitraryBytes(Script& script, Channel& channel) {
  script.fill(channel.bytes);
  rebuildIndex(channel.index(), channel.area());
  // An index built from a whole area agrees with it as long as the area
  // stays whole, which every step keeps it.
  const bool startedWhole = checkArea(channel.area()).whole();
  for (int step = 0; step < 32 && !script.done(); ++step) {
    const bool wasWhole = checkArea(channel.area()).whole();
    switch (operationOf(script.byte())) {
      case Operation::Store: storeOnArbitraryBytes(script, channel); break;
      case Operation::RemoveExact: removeOnArbitraryBytes(script, channel, KeyMatch::Exact); break;
      case Operation::RemovePrefix: removeOnArbitraryBytes(script, channel, KeyMatch::Prefix); break;
      case Operation::Wipe:
        wipeRecords(channel.area(), channel.journal(), channel.kept(), script.text(8), channel.cursors());
        break;
      case Operation::Compact: channel.compactionStep(); break;
      case Operation::ReadAtPosition: readOnArbitraryBytes(script, channel); break;
    }
    if (wasWhole) require(checkArea(channel.area()).whole());
    if (startedWhole) require(verifyIndex(channel.index(), channel.area()).agrees);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  const uint8_t mode = script.byte();
  const AreaFormat format = mode & 2 ? AreaFormat::spaced : AreaFormat::packed;
  const uint32_t regionSize = firstRecordOf(format) + (uint32_t{script.byte()} << 4 | script.byte() >> 4);
  Channel channel(format, regionSize);
  if (mode & 1) runModelled(script, channel);
  else runOnArbitraryBytes(script, channel);
  return 0;
}
