// The key index's lookup, which takes no lock, on bytes that change between
// its reads, and the index's writers on bytes that were never a whole index.
// Two modes, chosen by the first byte:
// - an area stored by the input's pairs and an index rebuilt from it: before
//   any stray write the index answers every key as a walk of the area does,
//   and the checker agrees;
// - an area and an index of bytes the input chose outright, on which the
//   input's writer calls run first.
// Then, in both, rounds of lookups with some of the input's writes into
// either view between them. No lookup or writer reads or writes outside the
// two views (the sanitizer sees it), each ends, and a lookup answers "found"
// only with a whole record inside the used area whose key is the key.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/key_index.h"
#include "store/record_area.h"

namespace {

using namespace zelvik;

// The input, read from the front; what runs out reads as zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

  bool exhausted() const { return at_ == end_; }
  uint8_t byte() { return exhausted() ? 0 : *at_++; }
  uint32_t word() { return byte() | uint32_t{byte()} << 8 | uint32_t{byte()} << 16 | uint32_t{byte()} << 24; }
  uint32_t below(uint32_t bound) { return (byte() | uint32_t{byte()} << 8) % bound; }

  std::string text(size_t longest) {
    const size_t length = std::min<size_t>(byte() % (longest + 1), static_cast<size_t>(end_ - at_));
    std::string out(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    return out;
  }

  void fill(std::vector<uint8_t>& out) {
    const size_t taken = std::min(out.size(), static_cast<size_t>(end_ - at_));
    std::copy_n(at_, taken, out.begin());
    at_ += taken;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

void require(bool condition) {
  if (!condition) std::abort();
}

// Index, region and journal are heap blocks of exactly their sizes, so that
// the sanitizer sees any access past them.
struct Views {
  std::vector<uint8_t> region;
  std::vector<uint8_t> index;

  RecordArea area() { return {region.data(), static_cast<uint32_t>(region.size())}; }
  KeyIndex keyIndex() { return {index.data(), static_cast<uint32_t>(index.size())}; }
};

void requireTrueAnswer(RecordArea area, const UsedArea& used, std::string_view key, const IndexHit& hit) {
  if (hit.outcome != IndexLookup::found) return;
  require(hit.offset >= layout::kFirstRecord && used.end <= area.regionSize);
  require(uint64_t{hit.offset} + hit.lengths.recordSize() <= used.end);
  const RecordLengths stored = loadLengths(area.base + hit.offset);
  require(stored.key == hit.lengths.key && stored.value == hit.lengths.value && stored.key == key.size());
  require(key.empty() || std::memcmp(area.base + hit.offset + layout::kKeyBytes, key.data(), key.size()) == 0);
}

void requireAnswersOfTheWalk(Views& views, const std::vector<std::string>& keys) {
  const UsedArea used = readUsedArea(views.area());
  for (const std::string& key : keys) {
    uint8_t* address = nullptr;
    const bool walked = findRecord(views.area(), key, KeyMatch::Exact, {.address = &address}) == FindResult::Found;
    const IndexHit hit = lookupKey(views.keyIndex(), views.area(), used, key);
    require(hit.outcome == (walked ? IndexLookup::found : IndexLookup::absent));
    if (walked) require(views.region.data() + hit.offset == address);
  }
  require(verifyIndex(views.keyIndex(), views.area()).agrees);
}

void buildFromPairs(Input& input, Views& views, std::vector<std::string>& keys) {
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
  keys.push_back("missing");
  const UsedArea used = readUsedArea(views.area());
  if (indexUsable(views.keyIndex(), used)) {
    requireAnswersOfTheWalk(views, keys);
  } else {
    // More pairs than the index holds: it answers nothing.
    for (const std::string& key : keys) {
      require(lookupKey(views.keyIndex(), views.area(), used, key).outcome == IndexLookup::unusable);
    }
  }
}

void runWriters(Input& input, Views& views, const std::vector<std::string>& keys) {
  for (int call = 0; call < 8 && !input.exhausted(); ++call) {
    const std::string& key = keys[input.byte() % keys.size()];
    switch (input.byte() % 8) {
      case 0: beginIndexChange(views.keyIndex()); break;
      case 1: endIndexChange(views.keyIndex()); break;
      case 2: indexPut(views.keyIndex(), key, input.word()); break;
      case 3: indexRemove(views.keyIndex(), key, input.word()); break;
      case 4: {
        const uint32_t from = input.word();
        const uint32_t to = input.word();
        indexFollowMove(views.keyIndex(), views.area(), from, to, static_cast<int32_t>(input.word()));
        break;
      }
      case 5: indexUsable(views.keyIndex(), readUsedArea(views.area())); break;
      case 6: rebuildIndex(views.keyIndex(), views.area()); break;
      default: verifyIndex(views.keyIndex(), views.area()); break;
    }
  }
}

// Lookups, then one to eight writes of a byte or a word into the region or
// the index, and again.
void lookUpWhileBytesChange(Input& input, Views& views, const std::vector<std::string>& keys) {
  for (int round = 0; round < 16 && !input.exhausted(); ++round) {
    const UsedArea used = readUsedArea(views.area());
    for (const std::string& key : keys) {
      requireTrueAnswer(views.area(), used, key, lookupKey(views.keyIndex(), views.area(), used, key));
    }
    for (int writes = 1 + input.byte() % 8; writes > 0; --writes) {
      const uint8_t how = input.byte();
      std::vector<uint8_t>& target = how & 1 ? views.index : views.region;
      if (target.empty()) continue;
      const uint32_t at = input.below(static_cast<uint32_t>(target.size()));
      const uint32_t word = input.word();
      const size_t bytes = std::min<size_t>(how & 2 ? 4 : 1, target.size() - at);
      for (size_t i = 0; i < bytes; ++i) target[at + i] = static_cast<uint8_t>(word >> (8 * i));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t mode = input.byte();
  const uint32_t regionSize = layout::kFirstRecord + input.below(2048);
  std::vector<std::string> keys;
  if (mode & 1) {
    Views views{std::vector<uint8_t>(regionSize, 0), std::vector<uint8_t>(indexBytesFor(regionSize), 0)};
    buildFromPairs(input, views, keys);
    lookUpWhileBytesChange(input, views, keys);
  } else {
    Views views{std::vector<uint8_t>(regionSize, 0), std::vector<uint8_t>(input.below(1200), 0)};
    input.fill(views.region);
    input.fill(views.index);
    for (int key = 0; key < 4; ++key) keys.push_back(input.text(20));
    runWriters(input, views, keys);
    lookUpWhileBytesChange(input, views, keys);
  }
  return 0;
}
