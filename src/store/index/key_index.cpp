#include "store/index/key_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "frame/intervention.h"
#include "util/little_endian.h"

namespace zelvik {
namespace {

using namespace index_layout;
using layout::kKeyBytes;

// The hash: 8-byte words folded in one after another, then finished. The
// multipliers are splitmix64's and the golden-ratio constant, public domain.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;
constexpr uint64_t kMixA = 0xBF58476D1CE4E5B9;
constexpr uint64_t kMixB = 0x94D049BB133111EB;

// Multiply, rotate, multiply: the first product carries the word's low bits
// upward, the rotation brings the high bits down and the second product
// spreads them again, so that no difference in one word is cancelled by a
// fixed difference in the next, whatever the seed.
uint64_t fold(uint64_t hash, uint64_t word) { return std::rotl((hash ^ word) * kMixA, 31) * kMixB; }

// splitmix64's finalizer: every bit of the result depends on every bit of x.
uint64_t finish(uint64_t x) {
  x ^= x >> 30;
  x *= kMixA;
  x ^= x >> 27;
  x *= kMixB;
  return x ^ (x >> 31);
}

// The length goes in first, so that the tail's overlapping reads below make
// no two keys of different lengths alike. Two lanes of 8 bytes each, folded side by side so that their multiplies
// overlap: a key of 16 bytes costs two folds in parallel and the finish. The
// tail of a key that is no multiple of 16 is read as the last 16 (or 8, or 4)
// bytes, overlapping what went before, so that no byte is read twice in one
// lane's place and none past the key.
uint64_t hashBytes(const uint8_t* bytes, size_t length, uint32_t seed) {
  uint64_t lane = (uint64_t{seed} << 32 ^ uint64_t{length}) ^ kGolden;
  uint64_t other = uint64_t{length} * kMixB ^ seed;
  size_t at = 0;
  for (; at + 16 < length; at += 16) {
    lane = fold(lane, loadU64(bytes + at));
    other = fold(other, loadU64(bytes + at + 8));
  }
  const size_t rest = length - at;
  if (length >= 16) {
    lane = fold(lane, loadU64(bytes + length - 16));
    other = fold(other, loadU64(bytes + length - 8));
  } else if (rest >= 8) {
    lane = fold(lane, loadU64(bytes));
    other = fold(other, loadU64(bytes + length - 8));
  } else if (rest >= 4) {
    lane = fold(lane, loadU32(bytes) | uint64_t{loadU32(bytes + length - 4)} << 32);
  } else if (rest > 0) {
    lane = fold(lane, uint64_t{bytes[0]} | uint64_t{bytes[rest / 2]} << 8 | uint64_t{bytes[length - 1]} << 16);
  }
  return finish(lane ^ std::rotl(other, 29));
}

// A value read from shared bytes, kept as it was read. The empty asm tells
// the compiler that the register may hold anything, so it cannot read the
// memory again in the value's place (as it may when it sees no write in
// between): every check made on the value holds for every use of it.
template <typename Word>
Word kept(Word value) {
  asm volatile("" : "+r"(value));
  return value;
}

// The slot count a rebuild gives an index of `viewSize` bytes: seven for
// each whole line, which for a view of indexBytesFor(region) bytes is
// indexSlotsFor(region). An index answers and is changed only with this
// count, so that a stray write into its slot count leaves it unusable
// rather than probed over other slots.
uint32_t slotsOfView(uint32_t viewSize) { return viewSize < kLines ? 0 : (viewSize - kLines) / kLineBytes * kLineSlots; }

template <typename Byte>
Byte* slotAt(Byte* base, uint32_t slot) {
  return base + slotOffset(slot);
}

uint32_t offsetOf(uint64_t word) { return static_cast<uint32_t>(word); }
uint32_t tagOf(uint64_t word) { return static_cast<uint32_t>(word >> 32) ^ offsetOf(word) * kOffsetMix; }

// The weight of each place in a line: odd, so that any change to one slot's
// word changes the sum, and different, so that two slots that swap places
// change it too.
uint64_t placeWeight(uint32_t place) { return kMixA + 2 * uint64_t{place} * kGolden; }

// What a line's checksum starts from: a line of empty slots has a checksum
// of its own under each seed and at each place, so that neither zeros nor a
// line copied from elsewhere passes.
uint64_t emptyLineSum(uint32_t seed, uint32_t line) { return (uint64_t{seed} << 32 | line) * kGolden + kMixB; }

// Whether the checksum of line `line` holds for its slots: the words a
// lookup read of places `from` to `to` (`seen`) taken as it read them, the
// others as they are now (all of them for a `from` past the last place).
// The lookup's reading of the line is then the one its writers left, each
// word read once.
[[gnu::always_inline]] inline bool lineHolds(const uint8_t* base, uint32_t seed, uint32_t line, const uint64_t* seen,
                                             uint32_t from, uint32_t to) {
  const uint8_t* bytes = base + lineOffset(line);
  uint64_t sum = emptyLineSum(seed, line);
  const auto add = [&](uint32_t place, uint64_t word) { sum += word * placeWeight(place); };
  for (uint32_t place = 0; place < from; ++place) add(place, kept(loadU64(bytes + place * kSlotBytes)));
  for (uint32_t place = from; place <= to; ++place) add(place, seen[place]);
  for (uint32_t place = to + 1; place < kLineSlots; ++place) add(place, kept(loadU64(bytes + place * kSlotBytes)));
  return loadU64(bytes + kChecksum) == sum;
}

// A lookup's answer that names no record.
IndexHit noRecord(IndexLookup outcome) { return {outcome, 0, {}}; }

std::string_view recordKey(RecordArea area, uint32_t offset, RecordLengths lengths) {
  return {reinterpret_cast<const char*>(area.base + offset + kKeyBytes), lengths.key};
}

uint32_t recordTag(RecordArea area, uint32_t offset, RecordLengths lengths, uint32_t seed) {
  return keyTag(recordKey(area, offset, lengths), seed);
}

// Draws a seed that differs between indexes and between the builds of one:
// the clock, where this process's stack lies, and the seed it replaces.
uint32_t drawSeed(uint32_t previous) {
  const uint8_t local = 0;
  const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local));
  return static_cast<uint32_t>(finish(ticks ^ std::rotl(place, 32) ^ previous) >> 32);
}

// An index as a writer works on it, its header read once. Only an index
// that is ready or being changed is one, and only with the slot count of its
// view, which bounds every probe, so that damaged bytes cannot carry a write
// outside. Every slot it acts on comes from a line whose checksum holds, or
// holds the very word it looks for, or is the empty slot it takes, and every
// slot it writes keeps its line's checksum: a change is added to the sum,
// never the sum made anew from what the line holds, so that a stray write in
// a line stays seen after a writer changed another slot of it.
class OwnedIndex {
 public:
  static std::optional<OwnedIndex> of(KeyIndex index) {
    if (index.base == nullptr || index.size < kLines) return std::nullopt;
    const uint32_t state = loadU32(index.base + kState);
    if (state != kReady && state != kUpdating) return std::nullopt;
    const uint32_t slotCount = loadU32(index.base + kSlotCount);
    if (slotCount == 0 || slotCount != slotsOfView(index.size)) {
      // A stray write: the index claims nothing any more.
      storeU32(index.base + kState, kUnbuilt);
      return std::nullopt;
    }
    return OwnedIndex(index.base, slotCount, loadU32(index.base + kEntryCount), loadU32(index.base + kSeed), true);
  }

  // The empty index that a rebuild has just laid out, from the rebuild's own
  // words rather than from the header read back.
  static OwnedIndex laidOut(uint8_t* base, uint32_t slotCount, uint32_t seed) {
    return OwnedIndex(base, slotCount, 0, seed, true);
  }
  // The slots as they are, checksums aside: the checker's view, which names
  // what is wrong in them before it looks at the checksums.
  static OwnedIndex asRead(uint8_t* base, uint32_t slotCount, uint32_t entryCount, uint32_t seed) {
    return OwnedIndex(base, slotCount, entryCount, seed, false);
  }

  uint32_t slotCount() const { return slotCount_; }
  uint32_t seed() const { return seed_; }
  uint32_t next(uint32_t slot) const { return slot + 1 == slotCount_ ? 0 : slot + 1; }
  uint32_t home(uint32_t tag) const { return homeSlot(tag, slotCount_); }
  // How many slots a probe passes from `from` to reach `to`.
  uint32_t distance(uint32_t from, uint32_t to) const { return to >= from ? to - from : to + slotCount_ - from; }

  // The word of `slot`, when its line's checksum holds; nothing when a stray
  // write changed the line. The line last read is kept, each of its words
  // read once and checked together, and the writer's own writes go into it.
  std::optional<uint64_t> word(uint32_t slot) {
    if (!checksums_) return kept(loadU64(slotAt(base_, slot)));
    const uint32_t line = slot / kLineSlots;
    if (line != keptLine_) {
      keptLine_ = kNoLine;
      const uint8_t* bytes = base_ + lineOffset(line);
      for (uint32_t place = 0; place < kLineSlots; ++place) keptWords_[place] = kept(loadU64(bytes + place * kSlotBytes));
      if (!lineHolds(base_, seed_, line, keptWords_, 0, kLineSlots - 1)) return std::nullopt;
      keptLine_ = line;
    }
    return keptWords_[slot % kLineSlots];
  }

  // Writes `word` over `was`, the word the writer read of the slot.
  void set(uint32_t slot, uint64_t was, uint64_t word) {
    reachIndexWriteStep();
    const uint32_t line = slot / kLineSlots;
    const uint32_t place = slot % kLineSlots;
    storeU64(slotAt(base_, slot), word);
    uint8_t* checksum = base_ + checksumOffset(line);
    storeU64(checksum, loadU64(checksum) + (word - was) * placeWeight(place));
    if (line == keptLine_) keptWords_[place] = word;
  }

  // The first slot along the probe run of `tag` that holds `wanted` or is
  // empty, and its word; nothing when every slot is full. The slots are read
  // without their lines' checksums, each once: a slot is changed from the
  // very word it was read to hold, the entry or empty, so its line's
  // checksum stays as true, or as false, as it was, and a run that a stray
  // write cut short finds no entry. A move follows every record behind the
  // one that changed, and an append follows the lookup that checked the
  // lines on its way, so neither checks a line again.
  struct SlotHeld {
    uint32_t slot;
    uint64_t word;
  };
  std::optional<SlotHeld> slotFor(uint32_t tag, uint64_t wanted) const {
    uint32_t slot = home(tag);
    for (uint32_t probed = 0; probed < slotCount_; ++probed, slot = next(slot)) {
      const uint64_t held = kept(loadU64(slotAt(base_, slot)));
      if (held == wanted || offsetOf(held) == 0) return SlotHeld{slot, held};
    }
    return std::nullopt;
  }

  // The slot that holds `offset` under `tag`. Two slots can hold the same
  // pair only for two keys that share a tag, and so a home: either slot then
  // serves either record.
  std::optional<uint32_t> find(uint32_t tag, uint32_t offset) const {
    const uint64_t wanted = slotWord(offset, tag);
    const std::optional<SlotHeld> held = slotFor(tag, wanted);
    if (!held || held->word != wanted) return std::nullopt;
    return held->slot;
  }

  // Takes the empty slot `slot` for a new entry; overflows the index when it
  // would hold more than its capacity.
  void insert(uint32_t slot, uint64_t word) {
    if (entryCount_ >= indexCapacity(slotCount_)) {
      storeU32(base_ + kState, kOverflowed);
      return;
    }
    set(slot, 0, word);
    storeU32(base_ + kEntryCount, ++entryCount_);
  }

  // Empties `hole`, whose word is `was`, and moves the rest of its probe run
  // back over it: each later entry whose way from its home passes the hole
  // fills it, and leaves its own slot as the next hole. No entry is then cut
  // off from its home by an empty slot. A line on the way that fails its
  // checksum leaves the index unbuilt.
  void remove(uint32_t hole, uint64_t was) {
    uint32_t slot = hole;
    for (uint32_t probed = 1; probed < slotCount_; ++probed) {
      slot = next(slot);
      const std::optional<uint64_t> held = word(slot);
      if (!held) return forget();
      if (offsetOf(*held) == 0) break;
      if (distance(home(tagOf(*held)), slot) >= distance(hole, slot)) {
        set(hole, was, *held);
        was = *held;
        hole = slot;
      }
    }
    set(hole, was, 0);
    storeU32(base_ + kEntryCount, --entryCount_);
  }

  uint32_t entryCount() const { return entryCount_; }

  // What a writer does when the index disagrees with what it is told: it
  // leaves it unbuilt, so that readers walk until the next rebuild.
  void forget() const { storeU32(base_ + kState, kUnbuilt); }

 private:
  OwnedIndex(uint8_t* base, uint32_t slotCount, uint32_t entryCount, uint32_t seed, bool checksums)
      : base_(base), slotCount_(slotCount), entryCount_(entryCount), seed_(seed), checksums_(checksums) {}

  static constexpr uint32_t kNoLine = UINT32_MAX;

  uint8_t* base_;
  uint32_t slotCount_;
  uint32_t entryCount_;
  uint32_t seed_;
  bool checksums_;  // whether a slot is read only from a line whose checksum holds
  uint32_t keptLine_ = kNoLine;
  uint64_t keptWords_[kLineSlots] = {};
};

// Enters the record at `offset` unless an earlier record of the same key
// holds a slot: as a walk does, the first record of a key is the one found.
// False when the slots built so far changed under the rebuild (a line fails
// its checksum, a slot points at no whole record of the used area ending at
// `end`): the index cannot be finished.
bool enterFirst(OwnedIndex& index, RecordArea area, uint32_t end, uint32_t offset, RecordLengths lengths) {
  const std::string_view key = recordKey(area, offset, lengths);
  const uint32_t tag = keyTag(key, index.seed());
  uint32_t slot = index.home(tag);
  for (uint32_t probed = 0; probed < index.slotCount(); ++probed, slot = index.next(slot)) {
    const std::optional<uint64_t> held = index.word(slot);
    if (!held) return false;
    const uint32_t heldOffset = offsetOf(*held);
    if (heldOffset == 0) {
      index.insert(slot, slotWord(offset, tag));
      return true;
    }
    if (tagOf(*held) != tag) continue;
    // The slots point at records this walk entered, unless bytes changed
    // under it: the offset is checked before its record is read.
    const std::optional<RecordLengths> heldLengths =
        heldOffset < firstRecordOf(area) ? std::nullopt : wholeRecordAt(area, heldOffset, end);
    if (!heldLengths) return false;
    if (recordKey(area, heldOffset, *heldLengths) == key) return true;
  }
  return false;
}

[[gnu::format(printf, 1, 2)]] IndexVerdict disagreement(const char* format, ...) {
  IndexVerdict verdict;
  verdict.agrees = false;
  va_list numbers;
  va_start(numbers, format);
  std::vsnprintf(verdict.problem, sizeof verdict.problem, format, numbers);
  va_end(numbers);
  return verdict;
}

}  // namespace

uint32_t indexSlotsFor(uint32_t regionSize) {
  const uint32_t slots = std::bit_ceil(std::max<uint32_t>(1, regionSize / 32 + (regionSize % 32 != 0)));
  return (slots + kLineSlots - 1) / kLineSlots * kLineSlots;
}

uint32_t indexBytesFor(uint32_t regionSize) {
  return static_cast<uint32_t>(lineOffset(indexSlotsFor(regionSize) / kLineSlots));
}

uint32_t indexCapacity(uint32_t slotCount) { return static_cast<uint32_t>(uint64_t{slotCount} * 3 / 4); }

uint32_t keyTag(std::string_view key, uint32_t seed) {
  return static_cast<uint32_t>(hashBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size(), seed) >> 32);
}

// The reader that takes no lock. Every load from the index and the area here
// and in wholeRecordAt may race with a writer in another process; the caller
// keeps the answer only when the channel's sequence word says no writer ran.
IndexHit lookupKey(KeyIndex index, RecordArea area, const UsedArea& used, std::string_view key) {
  if (index.base == nullptr || index.size < kLines) return noRecord(IndexLookup::unusable);
  const uint32_t state = kept(loadU32(index.base + kState));
  const uint32_t slotCount = kept(loadU32(index.base + kSlotCount));
  const uint32_t entryCount = kept(loadU32(index.base + kEntryCount));
  const uint32_t seed = kept(loadU32(index.base + kSeed));
  // An index that holds as many entries as the area says it has records, so
  // that "absent" is as sure as a walk of the whole area would be.
  const uint32_t usedBytes = kept(loadU32(index.base + kUsedBytes));
  if (state != kReady || slotCount == 0 || slotCount != slotsOfView(index.size) || !used.plausible ||
      entryCount > indexCapacity(slotCount) || entryCount != static_cast<uint32_t>(used.words.recordCount) ||
      usedBytes != static_cast<uint32_t>(used.words.usedBytes)) {
    return noRecord(IndexLookup::unusable);
  }
  const uint32_t end = std::min(used.end, area.regionSize);
  const uint32_t tag = keyTag(key, seed);
  const uint32_t lines = slotCount / kLineSlots;
  uint32_t line = homeLine(tag, lines);
  uint32_t from = homePlace(tag);
  for (uint32_t probed = 0; probed < slotCount;) {
    const uint8_t* bytes = index.base + lineOffset(line);
    uint64_t seen[kLineSlots];
    uint32_t place = from;
    for (; place < kLineSlots && probed < slotCount; ++place, ++probed) {
      const uint64_t word = kept(loadU64(bytes + place * kSlotBytes));
      seen[place] = word;
      const uint32_t offset = offsetOf(word);
      if (offset == 0) {
        const bool holds = lineHolds(index.base, seed, line, seen, from, place);
        return noRecord(holds ? IndexLookup::absent : IndexLookup::damaged);
      }
      if (tagOf(word) != tag) continue;
      // A slot of the key's tag that points at no whole record: the index and
      // the area disagree, and what the rest of the run says is not sure
      // either. wholeRecordAt's test, written out on plain locals: an
      // optional here costs its flag's round trip through memory on every
      // lookup.
      if (offset < firstRecordOf(area) || uint64_t{offset} + kKeyBytes > end) return noRecord(IndexLookup::damaged);
      const RecordLengths lengths = loadLengths(area.base + offset);
      if (uint64_t{offset} + lengths.recordSize() > end) return noRecord(IndexLookup::damaged);
      if (lengths.key != key.size()) continue;
      if (!key.empty() && std::memcmp(area.base + offset + kKeyBytes, key.data(), key.size()) != 0) continue;
      // The key's bytes where a record of it would hold them: the answer
      // when they follow the header of a record, whose check words agree
      // with its lengths, and not bytes inside one.
      if (!checkWordsAgree(area.base + offset, lengths)) return noRecord(IndexLookup::damaged);
      return {IndexLookup::found, offset, lengths};
    }
    // The key is in none of the line's slots it passed, which is sure only
    // when the line is as its writers left it: a slot of the key could have
    // been given another tag, or emptied, by a stray write.
    if (!lineHolds(index.base, seed, line, seen, from, place - 1)) return noRecord(IndexLookup::damaged);
    line = line + 1 == lines ? 0 : line + 1;
    from = 0;
  }
  // Every slot full: no writer leaves an index so.
  return noRecord(IndexLookup::damaged);
}

void beginIndexChange(KeyIndex index) {
  if (index.base != nullptr && index.size >= kLines && loadU32(index.base + kState) == kReady) {
    storeU32(index.base + kState, kUpdating);
  }
}

void endIndexChange(KeyIndex index) {
  if (index.base != nullptr && index.size >= kLines && loadU32(index.base + kState) == kUpdating) {
    storeU32(index.base + kState, kReady);
  }
}

bool indexOverflowed(KeyIndex index) {
  return index.base != nullptr && index.size >= kLines && loadU32(index.base + kState) == kOverflowed;
}

bool indexNeedsBuilding(KeyIndex index) {
  if (index.base == nullptr) return false;
  if (index.size < kLines) return true;
  const uint32_t state = loadU32(index.base + kState);
  return state != kReady && state != kOverflowed;
}

bool indexUsable(KeyIndex index, const UsedArea& used) {
  if (index.base == nullptr || index.size < kLines) return false;
  return loadU32(index.base + kState) == kReady && loadU32(index.base + kSlotCount) == slotsOfView(index.size) &&
         used.plausible && loadU32(index.base + kEntryCount) == static_cast<uint32_t>(used.words.recordCount) &&
         loadU32(index.base + kUsedBytes) == static_cast<uint32_t>(used.words.usedBytes);
}

void forgetIndex(KeyIndex index) {
  if (index.base != nullptr && index.size >= kLines && loadU32(index.base + kState) == kReady) {
    storeU32(index.base + kState, kUnbuilt);
  }
}

void indexKeepsUsedBytes(KeyIndex index, int32_t usedBytes) {
  if (index.base == nullptr || index.size < kLines) return;
  storeU32(index.base + kUsedBytes, static_cast<uint32_t>(usedBytes));
}

void indexPut(KeyIndex index, std::string_view key, uint32_t offset) {
  std::optional<OwnedIndex> owned = OwnedIndex::of(index);
  if (!owned) return;
  // An offset of 0 would read as an empty slot; no record lies before the
  // smaller of the two headers.
  if (offset < layout::kPackedHeader) return owned->forget();
  const uint32_t tag = keyTag(key, owned->seed());
  const uint64_t entry = slotWord(offset, tag);
  const std::optional<OwnedIndex::SlotHeld> held = owned->slotFor(tag, entry);
  if (!held) return owned->forget();
  // The key's record already lies at `offset`: only its slot points there.
  if (held->word == entry) return;
  owned->insert(held->slot, entry);
}

void indexRemove(KeyIndex index, std::string_view key, uint32_t offset) {
  std::optional<OwnedIndex> owned = OwnedIndex::of(index);
  if (!owned) return;
  const uint32_t tag = keyTag(key, owned->seed());
  const std::optional<uint32_t> slot = owned->find(tag, offset);
  if (!slot || owned->entryCount() == 0) return owned->forget();
  owned->remove(*slot, slotWord(offset, tag));
}

void indexMove(KeyIndex index, std::string_view key, uint32_t from, uint32_t to) {
  std::optional<OwnedIndex> owned = OwnedIndex::of(index);
  if (!owned) return;
  if (to < layout::kPackedHeader) return owned->forget();
  const uint32_t tag = keyTag(key, owned->seed());
  const std::optional<uint32_t> slot = owned->find(tag, from);
  if (!slot) return owned->forget();
  owned->set(*slot, slotWord(from, tag), slotWord(to, tag));
}

void indexFollowMove(KeyIndex index, RecordArea area, uint32_t from, uint32_t to, int64_t shift) {
  std::optional<OwnedIndex> owned = OwnedIndex::of(index);
  if (!owned || from >= to) return;
  const int64_t newFrom = int64_t{from} + shift;
  const int64_t newTo = int64_t{to} + shift;
  if (newFrom < firstRecordOf(area) || newTo > area.regionSize) return owned->forget();
  // The records' slots lie at random across the index: their tags are taken
  // a batch at a time and their home lines asked for ahead, so that the
  // processor fetches them side by side rather than one after another.
  constexpr size_t kBatch = 16;
  struct Moved {
    uint32_t offset;
    uint32_t tag;
  };
  RecordWalk walk(area, static_cast<uint32_t>(newFrom), static_cast<uint32_t>(newTo));
  for (;;) {
    std::array<Moved, kBatch> batch;
    size_t taken = 0;
    while (taken < kBatch) {
      const std::optional<AreaEntry> record = walk.nextRecord();
      if (!record) break;
      const uint32_t tag = recordTag(area, record->offset, record->lengths, owned->seed());
      __builtin_prefetch(index.base + lineOffset(owned->home(tag) / kLineSlots), 1);
      batch[taken++] = {record->offset, tag};
    }
    for (size_t at = 0; at < taken; ++at) {
      const auto old = static_cast<uint32_t>(batch[at].offset - shift);
      const std::optional<uint32_t> slot = owned->find(batch[at].tag, old);
      if (!slot) return owned->forget();
      owned->set(*slot, slotWord(old, batch[at].tag), slotWord(batch[at].offset, batch[at].tag));
    }
    if (taken < kBatch) break;
  }
  if (!walk.reachedEnd()) owned->forget();
}

void rebuildIndex(KeyIndex index, RecordArea area) {
  if (index.base == nullptr || index.size < kLines) return;
  // A writer that dies in here leaves an index that says it is being changed,
  // which the next owner of the lock rebuilds.
  storeU32(index.base + kState, kUpdating);
  const uint32_t slotCount = slotsOfView(index.size);
  const UsedArea used = readUsedArea(area);
  if (slotCount == 0 || !recordsCoverUsedArea(area, used)) return storeU32(index.base + kState, kUnbuilt);
  const uint32_t seed = drawSeed(loadU32(index.base + kSeed));
  storeU32(index.base + kSlotCount, slotCount);
  storeU32(index.base + kEntryCount, 0);
  storeU32(index.base + kSeed, seed);
  storeU32(index.base + kUsedBytes, static_cast<uint32_t>(used.words.usedBytes));
  if (static_cast<uint32_t>(used.words.recordCount) > indexCapacity(slotCount)) {
    return storeU32(index.base + kState, kOverflowed);
  }
  std::memset(index.base + kLines, 0, size_t{slotCount} / kLineSlots * kLineBytes);
  for (uint32_t line = 0; line < slotCount / kLineSlots; ++line) {
    storeU64(index.base + checksumOffset(line), emptyLineSum(seed, line));
  }
  OwnedIndex owned = OwnedIndex::laidOut(index.base, slotCount, seed);
  RecordWalk walk(area, used);
  int32_t entered = 0;
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    if (!enterFirst(owned, area, used.end, record->offset, record->lengths)) {
      return storeU32(index.base + kState, kUnbuilt);
    }
    ++entered;
  }
  // recordsCoverUsedArea found every one whole, unless bytes changed since.
  if (!walk.reachedEnd() || entered != used.words.recordCount) return storeU32(index.base + kState, kUnbuilt);
  storeU32(index.base + kState, kReady);
}

// The check of a ready index, in four passes over what its header claims:
// every slot in use points at a whole record whose key carries the slot's
// tag; as many slots are in use as the entry count says, which is the area's
// record count; every record is reached from its home slot; and every
// line's checksum holds. The second and third make the first exact: the
// records take that many distinct slots, so every slot in use is one of
// theirs and points at a record's start. The slots are read as they are,
// checksums aside, so that what is wrong in them is named first.
IndexVerdict verifyIndex(KeyIndex index, RecordArea area) {
  if (index.base == nullptr) return {};
  if (index.size < kLines) return disagreement("the index's view of %u bytes cannot hold its header", index.size);
  const uint32_t state = loadU32(index.base + kState);
  // An index that is not ready claims nothing, and so agrees with any area.
  if (state == kUnbuilt || state == kUpdating || state == kOverflowed) return {};
  if (state != kReady) return disagreement("state 0x%08X is none of the index's states", state);
  const uint32_t slotCount = loadU32(index.base + kSlotCount);
  if (slotCount == 0 || slotCount != slotsOfView(index.size)) {
    return disagreement("slot count %u is not the %u slots that the %u bytes of the view hold", slotCount,
                        slotsOfView(index.size), index.size);
  }
  const uint32_t entryCount = loadU32(index.base + kEntryCount);
  const uint32_t seed = loadU32(index.base + kSeed);
  const UsedArea used = readUsedArea(area);
  if (!recordsCoverUsedArea(area, used)) return disagreement("the index is ready, but the area's records are damaged");
  const auto records = static_cast<uint32_t>(used.words.recordCount);
  if (entryCount != records) return disagreement("entry count %u, but the area holds %u records", entryCount, records);
  const uint32_t usedBytes = loadU32(index.base + kUsedBytes);
  if (usedBytes != static_cast<uint32_t>(used.words.usedBytes)) {
    return disagreement("kept for a used area of %u bytes, but the area's is %d", usedBytes, used.words.usedBytes);
  }

  OwnedIndex slots = OwnedIndex::asRead(index.base, slotCount, entryCount, seed);
  uint32_t inUse = 0;
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    const uint64_t word = *slots.word(slot);
    const uint32_t offset = offsetOf(word);
    if (offset == 0) continue;
    ++inUse;
    const std::optional<RecordLengths> lengths =
        offset < firstRecordOf(area) ? std::nullopt : wholeRecordAt(area, offset, used.end);
    if (!lengths) return disagreement("slot %u points at offset %u, where no whole record lies", slot, offset);
    const uint32_t tag = recordTag(area, offset, *lengths, seed);
    if (tagOf(word) != tag) {
      return disagreement("slot %u carries tag 0x%08X, but the key of the record at %u has tag 0x%08X", slot,
                          tagOf(word), offset, tag);
    }
  }
  if (inUse != entryCount) return disagreement("%u slots are in use, but the entry count is %u", inUse, entryCount);

  RecordWalk walk(area, used);
  uint32_t position = 0;
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    const uint32_t tag = recordTag(area, record->offset, record->lengths, seed);
    if (!slots.find(tag, record->offset)) {
      return disagreement("the record at %u (position %u) has no slot reached from its home slot %u",
                          record->offset, position, slots.home(tag));
    }
    ++position;
  }
  // recordsCoverUsedArea found every one whole, unless bytes changed since.
  if (!walk.reachedEnd() || position != records) return disagreement("the area's records changed while they were checked");

  for (uint32_t line = 0; line < slotCount / kLineSlots; ++line) {
    if (!lineHolds(index.base, seed, line, nullptr, kLineSlots, kLineSlots - 1)) {
      return disagreement("the checksum of slots %u to %u fails: something other than the index's writers wrote there",
                          line * kLineSlots, line * kLineSlots + kLineSlots - 1);
    }
  }
  return {};
}

}  // namespace zelvik
