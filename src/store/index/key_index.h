// A hash index of a channel's keys, kept in a shared object of its own beside
// the record area, so that a lookup costs the same at ten pairs or at a
// hundred thousand instead of walking the records.
//
// Each slot holds the area offset of one record and a tag taken from its
// key's hash; open addressing with linear probing, and no tombstones: a
// removal moves the rest of its probe run back. The tag names the key's home
// slot, the one its probe begins at, so that the index alone says where each
// entry may lie: a removal shifts entries back, and a check finds them,
// without reading a key from the area. Writers keep the index under the
// channel's data lock, within the span in which the channel's sequence word
// is odd; readers that take no lock read it and keep what they found only
// when the word was even and unchanged around the read. Such a reader can
// therefore see any bytes at all: every lookup is bounded by the slot count
// read once and checked against the view, and every offset it answers has
// been checked against the used area and its key compared byte for byte.
//
// The index is derived data: it can always be rebuilt from the area, which is
// what the next owner of the data lock does when a writer died while the
// index was being changed (its state then says "updating"), or when a writer
// found it contradicting itself.
//
// A stray write into the object (a program of the same user writing where it
// should not) must cost speed, never a pair: an index that says "absent" of
// a key that is there would have the next store append a second record of
// it. A found record is checked (a whole record of the used area, its check
// words agreeing with its lengths, its key the key, and the slot's tag, which
// is mixed with its offset, the key's), but an absent one leaves nothing to
// check. So the slots lie seven to a 64-byte line, and the line's eighth
// word is a checksum that every writer keeps as it changes the line: the sum
// of the seven slot words, each times an odd weight of its own place, and a
// word made of the seed and the line's number. A lookup trusts an empty
// slot, and passes a slot of another tag, only in a line whose checksum
// holds, which it finds in the line it read anyway. Any change to one slot
// changes the sum for sure (an odd weight has an inverse modulo 2^64), other
// stray writes escape it once in 2^64, and a write into the seed fails every
// line. What fails is walked, and a writer that meets it leaves the index to
// be built afresh.
//
// Layout, integers little-endian, 32-bit but for the slots and checksums:
//   [0]  state       kUnbuilt (0), kReady, kUpdating or kOverflowed
//   [4]  slotCount   seven for each line that fits the object
//   [8]  entryCount  records the slots point at
//   [12] seed        mixed into every hash and checksum, drawn when the index is built
//   [16] usedBytes   the area's usedBytes as the index's last writer left it
//   [64] lines of kLineBytes: kLineSlots slots of kSlotBytes each (slotWord),
//        then the line's 64-bit checksum
//
// Nothing here takes a lock or allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/format/record_area.h"
#include "store/format/record_header.h"
#include "store/index/key_index_view.h"

namespace zelvik {

namespace index_layout {
constexpr uint32_t kState = 0;
constexpr uint32_t kSlotCount = 4;
constexpr uint32_t kEntryCount = 8;
constexpr uint32_t kSeed = 12;
constexpr uint32_t kUsedBytes = 16;
constexpr uint32_t kLines = 64;
constexpr uint32_t kLineBytes = 64;
constexpr uint32_t kLineSlots = 7;
constexpr uint32_t kSlotBytes = 8;
constexpr uint32_t kChecksum = kLineSlots * kSlotBytes;  // in its line

// Where slot `slot`, and the checksum of line `line`, lie in the object.
constexpr size_t lineOffset(uint32_t line) { return kLines + size_t{line} * kLineBytes; }
constexpr size_t slotOffset(uint32_t slot) {
  return lineOffset(slot / kLineSlots) + slot % kLineSlots * kSlotBytes;
}
constexpr size_t checksumOffset(uint32_t line) { return lineOffset(line) + kChecksum; }

// The line and the place in it at which the probe for a key of tag `tag`
// begins, in an index of `lines` lines: the tag's high bits scaled to the
// lines, which need be no power of two, and its low bits to the seven
// places, each with a multiply that does not wait for the other.
constexpr uint32_t homeLine(uint32_t tag, uint32_t lines) { return static_cast<uint32_t>(uint64_t{tag} * lines >> 32); }
constexpr uint32_t homePlace(uint32_t tag) { return (tag & 0xFFFF) * kLineSlots >> 16; }
constexpr uint32_t homeSlot(uint32_t tag, uint32_t slotCount) {
  return homeLine(tag, slotCount / kLineSlots) * kLineSlots + homePlace(tag);
}

// The word a slot holds for the record at `offset` of a key whose tag is
// `tag`: the offset low, and high the tag mixed with the offset (times an
// odd number, which leaves no two offsets alike), so that a stray write into
// either half alone leaves a slot that claims no record of its key. An empty
// slot is all zero.
constexpr uint32_t kOffsetMix = 0x9E3779B1;
constexpr uint64_t slotWord(uint32_t offset, uint32_t tag) {
  return offset | uint64_t{tag ^ offset * kOffsetMix} << 32;
}

constexpr uint32_t kUnbuilt = 0;
// Not small numbers, so that stray bytes seldom read as a usable index.
constexpr uint32_t kReady = 0x59444552;       // "REDY"
constexpr uint32_t kUpdating = 0x54445055;    // "UPDT"
constexpr uint32_t kOverflowed = 0x4C465652;  // "RVFL"
}  // namespace index_layout

// The slots of the index of an area of `regionSize` bytes: one for every 32
// bytes of the region, rounded up to a power of two, and then up to whole
// lines of seven.
uint32_t indexSlotsFor(uint32_t regionSize);
// The bytes of that index object: its header and its lines.
uint32_t indexBytesFor(uint32_t regionSize);
// The most records an index of `slotCount` slots holds (three in four slots):
// a channel with more falls back to the walk until it has half as many again.
uint32_t indexCapacity(uint32_t slotCount);

// The tag of `key` in an index whose seed is `seed`: 32 bits of a hash of the
// key's bytes mixed with the seed. An entry's home slot is
// homeSlot(tag, slotCount).
uint32_t keyTag(std::string_view key, uint32_t seed);

enum class IndexLookup {
  found,     // `offset` and `lengths` are those of a record with the key
  absent,    // the index is ready and holds no record with the key
  unusable,  // the index cannot answer (not ready, overflowed, kept for other header words): walk
  damaged,   // it contradicts itself or the area (a stray write): walk, and have it built afresh
};

struct IndexHit {
  IndexLookup outcome = IndexLookup::unusable;
  uint32_t offset = 0;    // of the record, when found
  RecordLengths lengths;  // as checked against `used`, when found: the ones to work with
};

// Looks `key` up. A found record lies whole inside the used area of `used`,
// its check words agree with its lengths and its key equals `key`; absent is
// answered only from lines whose checksums hold. Safe on any bytes, changing
// or not, in both the index and the area: it reads each slot once, never
// reads outside either view and never probes more slots than the index has. Besides an index that is not
// ready, it answers unusable when `used` is not plausible or its recordCount
// differs from the index's entries (then "absent" would not be sure), and
// damaged when a line it passed fails its checksum, when a slot of the
// key's tag points at no whole record, and when no slot is empty.
// This function and wholeRecordAt, which it calls, are the ones whose loads
// race with writers by design.
IndexHit lookupKey(KeyIndex index, RecordArea area, const UsedArea& used, std::string_view key);

// The writer's side. Each runs under the data lock, between beginIndexChange
// and endIndexChange, and leaves an index that was not ready as it was (put,
// remove and follow change only one that is ready or being changed). Each
// acts only on slots of lines whose checksum holds, or on a slot that holds
// the very word it looks for, or is the empty slot it takes, and keeps the
// checksum of every line it changes. One that finds the index disagreeing
// with what it is told (no slot for the record, a slot count other than the
// view's, a line whose checksum fails) leaves it unbuilt: it then claims
// nothing, the area is walked, and the next owner of the lock builds it
// afresh.

// Marks the index as being changed, so that a writer's death before
// endIndexChange has it rebuilt, and back to ready (or overflowed).
void beginIndexChange(KeyIndex index);
void endIndexChange(KeyIndex index);

// Whether there is an index and it overflowed: its channel's reads and
// writes walk until a removal brings the records down to half its capacity.
bool indexOverflowed(KeyIndex index);
// Whether there is an index that must be built before it can answer: never
// built (a new channel), or left in the middle of a change by a writer that
// died or was cut short. A ready index and one that overflowed claim
// nothing false.
bool indexNeedsBuilding(KeyIndex index);

// Whether the index can answer for the area as it is: ready, its slot count
// as made, its entries as many as the area's records, and the area's
// usedBytes those its writers left.
bool indexUsable(KeyIndex index, const UsedArea& used);

// Leaves a ready index unbuilt, for the next owner of the data lock to build
// afresh: what a writer does whose search found it damaged. A reader without
// the lock that still saw it ready finds the same damage, or answers from a
// record it checked.
void forgetIndex(KeyIndex index);

// The area's usedBytes once the change is made: an index answers only for
// an area whose header words are still those its writers left, so that a
// stray write into them has the reads walk, and report what they find.
void indexKeepsUsedBytes(KeyIndex index, int32_t usedBytes);

// The record of `key` now begins at `offset`: a new key takes a slot; a key
// whose slot already points at `offset` (a replacement in place) keeps it.
// A record that moved is followed by indexMove or indexFollowMove: a slot
// holds only a tag, which two keys can share, so a put cannot tell which
// slot was a moved key's. A new key beyond the capacity overflows the index.
void indexPut(KeyIndex index, std::string_view key, uint32_t offset);
// The record of `key` at `offset` is gone. Called before the records behind
// it are followed down, it finds its slot by offset without doubt.
void indexRemove(KeyIndex index, std::string_view key, uint32_t offset);
// The record of `key` that lay at `from` now lies at `to` (written anew at
// the end of a spaced area): its slot follows, and no other.
void indexMove(KeyIndex index, std::string_view key, uint32_t from, uint32_t to);
// The records that lay from `from` to `to` in the area now lie `shift` bytes
// further on (a record of a packed area before them grew, shrank or went, or
// a compaction slid them down over a hole): their slots follow. Reads their
// keys at their new places; `to + shift` is where they now end.
void indexFollowMove(KeyIndex index, RecordArea area, uint32_t from, uint32_t to, int64_t shift);

// Builds the index afresh from the records of the area, with a seed drawn
// anew: ready, or overflowed when they are more than its capacity, or unbuilt
// when the records do not lead whole to the end of the used area (a damaged
// area is walked), or when the slots it built change under it. A key that
// repeats is entered at its first record, as a walk finds it; the entries
// are then fewer than the records, so the index is not usable until the area
// is repaired and the index rebuilt.
void rebuildIndex(KeyIndex index, RecordArea area);

// What a check of the index against the area found: nothing wrong, or the
// first disagreement in words, a line whose checksum fails among them. An
// index that is unbuilt, overflowed or being changed claims nothing, and
// agrees with an empty `problem`; any other state than those and ready is a
// disagreement.
struct IndexVerdict {
  bool agrees = true;
  char problem[160] = {};
};
IndexVerdict verifyIndex(KeyIndex index, RecordArea area);

}  // namespace zelvik
