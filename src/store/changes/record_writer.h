// The one writer of a channel's RecordArea: every change of the records goes
// through here, and each keeps what lies beside the area with it: the
// journal (store/journal/journal.h) through which the change is made and
// completed after a death, the index of the keys, the span of the sequence
// word in which readers without the lock keep away, and the calling
// handle's cursors. Nothing here takes a lock: every caller holds the
// channel's data lock from the search that precedes a change until it is
// made.
//
// A packed area moves what follows a record that changes size or goes. A
// spaced area touches only the changed record: a record of another size is
// written anew at the end and its place becomes a hole, a removed record
// becomes a hole (or goes back to the tail when it ends the used area, and
// every hole with the last record), and the compaction (compaction.h) that
// follows a change gives holes back at its pace. A record that cannot be
// written at the end beside its old one even once every hole is given back
// goes to the end all the same, what follows it moving down over its old
// place: a set is refused only when the pair cannot fit at all.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/changes/change_span.h"
#include "store/format/enumeration.h"
#include "store/format/record_search.h"
#include "store/journal/journal.h"

namespace zelvik {

enum class StoreResult { Stored, DoesNotFit, Damaged, Declined };

// Stores `value` under `key`, stamped with the current tick count: the record
// of the key is replaced (in place when the size stays) or a new one
// appended, as one change through the journal, which must be
// journalBytesFor(area.regionSize) long, or reach the end of the used area
// with the new pair behind it. `used` is the caller's one reading of the
// header words (the one it set the journal aside for), which the change
// works from. DoesNotFit and Damaged write nothing and leave the area and the
// journal as they were (but for a compaction, which only gives holes back):
// DoesNotFit when the pair cannot fit, Damaged when the header words are not
// plausible, or when the key was not found and the records do not lead to
// the end of the used area: an append then would land behind the damage,
// where no search reaches it, or repeat a key stored there.
StoreResult storeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                        std::string_view key, std::string_view value, const HandleCursors& cursors);
// The same without an index, with the header words read here.
StoreResult storeRecord(RecordArea area, Journal journal, std::string_view key, std::string_view value,
                        const HandleCursors& cursors);

// What an update makes of the value that a key holds now (null when the key
// is absent): the value to store, or null to leave everything as it is. The
// value it gives is its own, outside the area, and stays until the store is
// made.
class ValueUpdate {
 public:
  virtual const std::string_view* next(const std::string_view* current) = 0;

 protected:
  ~ValueUpdate() = default;
};

// storeRecord of the value that `update` makes of the current one, which it
// reads on the same search within the same hold of the data lock: one change
// through the journal, so that no other change comes between the reading
// and the store. Declined, with nothing written, when the update gives no
// value; Damaged, before the update is asked, when the key was not found and
// the records do not lead to the end of the used area, so that it cannot be
// told absent. The journal must take the longest value the update can give.
StoreResult updateRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                         std::string_view key, ValueUpdate& update, const HandleCursors& cursors);

// A record as a search found it and checked it: where it begins, and its
// lengths.
struct FoundRecord {
  uint8_t* address = nullptr;
  RecordLengths lengths;
};

// Removes the record that a search found, working on the same reading
// `used` of the header words within the same hold of the data lock, as one
// change through the journal; the bytes it held are cleared. False, with
// nothing written, when the header words are not plausible. With `paced`
// the compaction that follows a change runs after it; a wipe leaves it for
// its end, since it goes on behind the records it removed.
bool removeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                  const FoundRecord& found, const HandleCursors& cursors, bool paced = true);

// What a wipe did: how many records it removed, and whether the area was
// whole to the end, so that no record with the prefix is left.
struct Wiped {
  int32_t removed = 0;
  bool whole = true;
};

// Removes every record whose key begins with `prefix`, each as a change of
// its own (a death between two leaves every pair either removed or whole),
// in one walk: nothing behind a removed record moves back past the walk.
// The compaction follows once at the end. A damaged area is reported before
// anything is removed.
Wiped wipeRecords(RecordArea area, Journal journal, AreaCompanions kept, std::string_view prefix,
                  const HandleCursors& cursors);

}  // namespace zelvik
