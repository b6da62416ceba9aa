// The three primitives that search and change a channel's RecordArea (its
// byte layout is in record_header.h), and the bounded record access that
// every reader of the area shares. They take no lock: every caller holds the
// channel's data lock around them, from the search that precedes a store or
// a removal until that change is made.
//
// Whatever the header and lengths in the bytes say (a stray write into the
// memory can leave anything), no primitive reads or writes outside the
// region it is given: the used area is never taken to run past the region,
// and a search stops at the first record whose lengths run past the used
// area. The bytes may even change while a primitive runs (a process that
// writes the area without the lock, through a bug or damage): every header
// word and every pair of lengths is read once into a local, checked against
// the region there, and only the checked local is used afterwards, so no
// interleaving of such writes carries a read or a write outside the region
// or makes a walk go on without end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/journal.h"
#include "store/record_header.h"

#include <atomic>

#include "store/key_index_view.h"

namespace zelvik {

// A position cache of one handle: the address of the record at `index` in
// this process's view, or null.
struct EnumCursor {
  uint8_t* record = nullptr;
  int32_t index = -1;
};

// The calling handle's two cursors, which store and remove keep pointing at
// the same positions.
struct HandleCursors {
  EnumCursor& key;
  EnumCursor& value;
};

// What a change keeps beside the area, where the channel has them (POSIX):
// the index of its keys, and the sequence word that readers without the lock
// watch (store/sequence_word.h). Both none on Windows.
struct AreaCompanions {
  KeyIndex index;
  std::atomic<uint32_t>* sequence = nullptr;
};

// The area's two header words, each read once, and what they say about the
// region. A primitive that works on the area reads them once, here, and
// works on this copy alone.
struct UsedArea {
  AreaCounts words;  // as read
  // 8 + usedBytes, held inside the region: a negative usedBytes reads as an
  // empty area, one that runs past the region as an area that ends with it.
  uint32_t end = layout::kFirstRecord;
  // Whether the words can be true of an area of this region: usedBytes from
  // 0 to the room behind the header, recordCount from 0 to the records of
  // at least 20 bytes that usedBytes can hold, and 0 only when usedBytes is.
  bool plausible = false;
};

UsedArea readUsedArea(RecordArea area);

// The offset at which the used area ends, as readUsedArea gives it.
uint32_t usedAreaEnd(RecordArea area);

// The lengths of the record that begins at `offset`, when all of it (header,
// key, value and stamp) lies before `end`; nothing when the bytes before `end`
// cannot hold it.
inline std::optional<RecordLengths> wholeRecordAt(RecordArea area, uint32_t offset, uint32_t end) {
  if (uint64_t{offset} + layout::kKeyBytes > end) return std::nullopt;
  const RecordLengths lengths = loadLengths(area.base + offset);
  if (uint64_t{offset} + lengths.recordSize() > end) return std::nullopt;
  return lengths;
}

enum class KeyMatch { Exact, Prefix };

// What a search may hand back; null members are not wanted.
struct FindOutputs {
  uint8_t** address = nullptr;
  int32_t* position = nullptr;  // the walk's alone: a lookup through the index knows no position
  uint32_t* stamp = nullptr;
  // Written when no record is found: whether the search walked all
  // recordCount records to the very end of the used area, and the header
  // words are plausible, so that the key is surely absent (false when damage
  // stopped it short, or the header words cannot be true).
  bool* walkedWholeArea = nullptr;
  // The found record's lengths, as the search checked them against the used
  // area: the ones to work with, never lengths read from it again.
  RecordLengths* lengths = nullptr;
  // Set when the index contradicted itself or the area and the search walked
  // instead: a writer then leaves it to be built afresh (forgetIndex).
  bool* indexDamaged = nullptr;
};

enum class FindResult { NotFound, Found };

// Visits the records from position 0 and answers the first whose key equals
// `key` (Exact) or begins with it (Prefix). Outputs are written only when a
// record is found, walkedWholeArea only when none is. The first form reads
// the header words itself, the second works on the caller's reading of them.
FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs);
FindResult findRecord(RecordArea area, const UsedArea& used, std::string_view key, KeyMatch match,
                      const FindOutputs& outputs);

// Finds the record of `key` through the channel's index (store/key_index.h)
// when the index can answer for the area as `used` reads it, else by the
// walk; a key the index does not hold, in blocks whose checksums hold, is
// surely absent. Position is never written. As safe as the walk on bytes
// that change under it.
FindResult lookupRecord(RecordArea area, KeyIndex index, const UsedArea& used, std::string_view key,
                        const FindOutputs& outputs);

// Whether the records from position 0 are recordCount many, each whole, and
// end exactly at the end of the used area, the header words plausible: the
// area that a walk can trust from start to end.
bool recordsCoverUsedArea(RecordArea area, const UsedArea& used);

enum class StoreResult { Stored, DoesNotFit, Damaged };

// Replaces the record of `key` in place (moving what follows when the size
// changes) or appends a new one, stamped with the current tick count, as one
// change through the journal (store/journal.h), which must be
// journalBytesFor(area.regionSize) long, and keeps the companions: the index
// pointing at the records, marked as being changed while it is, and the
// sequence word odd from just before the first write into the area to just
// after the index is done.
// `used` is the caller's one reading of the header words (the one it set the
// journal aside for), which the change works from. DoesNotFit and Damaged write nothing and leave the area
// and the journal exactly as they were: DoesNotFit when the pair would carry
// 8 + usedBytes past the region, Damaged when the header words are not
// plausible, or when the key was not found and the records do not lead to the
// end of the used area: an append then would land behind the damage, where
// no search reaches it, or repeat a key stored there.
StoreResult storeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                        std::string_view key, std::string_view value, HandleCursors cursors);
// The same without an index, with the header words read here.
StoreResult storeRecord(RecordArea area, Journal journal, std::string_view key, std::string_view value,
                        HandleCursors cursors);

// A record as a search found it and checked it: where it begins, and its
// lengths.
struct FoundRecord {
  uint8_t* address = nullptr;
  RecordLengths lengths;
};

// Removes the record that a search found, working on the same reading
// `used` of the header words within the same hold of the data lock: what
// follows moves down and the freed tail is zeroed, as one change through the
// journal, and the companions follow as a store's do. False, with nothing
// written, when the header words are not plausible.
bool removeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                  const FoundRecord& found, HandleCursors cursors);

}  // namespace zelvik
