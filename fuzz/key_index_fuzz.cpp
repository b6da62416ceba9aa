// The key index's lookup, which takes no lock, on bytes that change between
// its reads, and the index's writers on bytes that were never a whole index.
// Over a packed or a spaced area, as the first byte's third bit says, in two
// modes chosen by its first bit:
// - an area stored by the input's pairs and an index rebuilt from it: before
//   any stray write the index answers every key as a walk of the area does,
//   and the checker agrees; then, as the first byte says, the index is built
//   again with the input's writes into it before its slot writes;
// - an area and an index of bytes the input chose outright, on which the
//   input's writer calls run first.
// Then, in both, rounds of lookups with some of the input's writes into
// either view between them. No lookup or writer reads or writes outside the
// two views (the sanitizer sees it), each ends, and a lookup answers "found"
// only with a whole record inside the used area whose key is the key and
// whose check words agree with its lengths (so never a hole). In the
// first mode, while nothing but the index was written into an area that the
// checker finds whole, an answer is the walk's: found at the record the walk
// finds, absent only for a key it does not find.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel_views.h"
#include "frame/intervention_testing.h"
#include "fuzz_input.h"
#include "store/changes/area_repair.h"
#include "store/journal/journal.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"

namespace {

using namespace zelvik;
using zelvik::fuzz::Input;
using zelvik::fuzz::require;

using zelvik::fuzz::Views;

void requireTrueAnswer(RecordArea area, const UsedArea& used, std::string_view key, const IndexHit& hit) {
  if (hit.outcome != IndexLookup::found) return;
  require(hit.offset >= firstRecordOf(area) && used.end <= area.regionSize);
  require(uint64_t{hit.offset} + hit.lengths.recordSize() <= used.end);
  const RecordLengths stored = loadLengths(area.base + hit.offset);
  require(stored.key == hit.lengths.key && stored.value == hit.lengths.value && stored.key == key.size());
  require(checkWordsAgree(area.base + hit.offset, hit.lengths));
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
  fuzz::storeInputPairs(input, views, keys);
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
    switch (input.byte() % 9) {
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
      case 5: {
        const uint32_t from = input.word();
        indexMove(views.keyIndex(), key, from, input.word());
        break;
      }
      case 6: indexUsable(views.keyIndex(), readUsedArea(views.area())); break;
      case 7: rebuildIndex(views.keyIndex(), views.area()); break;
      default: verifyIndex(views.keyIndex(), views.area()); break;
    }
  }
}

// An answer the index gives for a region that nothing else wrote into: what
// the walk finds, or no answer (it walks).
void requireTheWalksAnswer(Views& views, const UsedArea& used, std::string_view key, const IndexHit& hit) {
  uint8_t* address = nullptr;
  const bool walked = findRecord(views.area(), used, key, KeyMatch::Exact, {.address = &address}) == FindResult::Found;
  if (hit.outcome == IndexLookup::absent) require(!walked);
  if (hit.outcome == IndexLookup::found) require(walked && views.region.data() + hit.offset == address);
}

// Lookups, then one to eight writes of a byte or a word into the region or
// the index, and again. `areaAsStored`: the region holds what the record
// area's writers stored, whole, and nothing else has written into it yet.
void lookUpWhileBytesChange(Input& input, Views& views, const std::vector<std::string>& keys, bool areaAsStored) {
  for (int round = 0; round < 16 && !input.exhausted(); ++round) {
    const UsedArea used = readUsedArea(views.area());
    for (const std::string& key : keys) {
      const IndexHit hit = lookupKey(views.keyIndex(), views.area(), used, key);
      requireTrueAnswer(views.area(), used, key, hit);
      if (areaAsStored) requireTheWalksAnswer(views, used, key, hit);
    }
    if (fuzz::writeStrayBytes(input, views)) areaAsStored = false;
  }
}

// A rebuild with the input's writes into the index before its slot writes,
// as a stray write while the next owner of the lock builds it again.
struct ScribbledRebuild {
  Input* input;
  Views* views;
};
ScribbledRebuild scribbled;

void scribbleBeforeASlotWrite() {
  if (scribbled.input->byte() % 4 == 0) fuzz::writeStrayWord(*scribbled.input, scribbled.views->index, true);
}

void rebuildWhileScribbled(Input& input, Views& views) {
  scribbled = {&input, &views};
  intervention::indexWriteStep = scribbleBeforeASlotWrite;
  rebuildIndex(views.keyIndex(), views.area());
  intervention::indexWriteStep = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t mode = input.byte();
  const AreaFormat format = fuzz::formatPicked(mode, 4);
  const uint32_t regionSize = firstRecordOf(format) + input.below(2048);
  std::vector<std::string> keys;
  if (mode & 1) {
    Views views{std::vector<uint8_t>(regionSize, 0), std::vector<uint8_t>(indexBytesFor(regionSize), 0), format};
    buildFromPairs(input, views, keys);
    // Text through the exports holds no zero byte, and so a whole area keeps
    // no bytes that read as a record of a key but the record itself.
    const bool whole = checkArea(views.area()).whole();
    if (mode & 2) rebuildWhileScribbled(input, views);
    lookUpWhileBytesChange(input, views, keys, whole);
  } else {
    Views views{std::vector<uint8_t>(regionSize, 0), std::vector<uint8_t>(input.below(1200), 0), format};
    input.fill(views.region);
    input.fill(views.index);
    for (int key = 0; key < 4; ++key) keys.push_back(input.text(20));
    runWriters(input, views, keys);
    lookUpWhileBytesChange(input, views, keys, false);
  }
  return 0;
}
