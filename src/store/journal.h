// A channel's journal: a redo record of the one change being made to its
// record area, in a named memory of its own beside the area. Every change of
// the area goes through it, under the data lock: the change is planned into
// the journal whole (the final bytes of the area range it rewrites, the
// "image", and the header words it ends with), marked begun, applied to the
// area and marked idle. A writer that dies at any instant therefore leaves
// either an area it has not touched (the journal not yet begun) or a journal
// from which the next owner of the lock completes the change. The image is
// always read from the journal, never from the area, so applying it again,
// however far an earlier apply got and however the ranges overlap, gives the
// same bytes: a recovery that itself dies is simply redone by the next owner.
//
// Layout, integers 32-bit little-endian:
//   [0]  state        0 idle; kBegun from when the plan is whole until it is applied
//   [4]  destination  the area offset that the image goes to
//   [8]  imageLength
//   [12] zeroOffset   [16] zeroLength    area bytes cleared after the image: the tail a removal freed
//   [20] usedBefore   [24] countBefore   the area's header words before the change
//   [28] usedAfter    [32] countAfter    and after it, stored into the area last
//   [64] the image, imageLength bytes
//
// Nothing here takes a lock: the caller holds the channel's data lock, and
// the journal is as large as journalBytesFor(the area's region) says.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/named_lock.h"
#include "store/record_header.h"

namespace zelvik {

// A view of one channel's journal in this process; null when there is none.
struct Journal {
  uint8_t* base = nullptr;
  uint32_t size = 0;
};

namespace journal_layout {
constexpr uint32_t kState = 0;
constexpr uint32_t kDestination = 4;
constexpr uint32_t kImageLength = 8;
constexpr uint32_t kZeroOffset = 12;
constexpr uint32_t kZeroLength = 16;
constexpr uint32_t kUsedBefore = 20;
constexpr uint32_t kCountBefore = 24;
constexpr uint32_t kUsedAfter = 28;
constexpr uint32_t kCountAfter = 32;
constexpr uint32_t kImage = 64;

constexpr uint32_t kIdle = 0;
// Not a small number, so that stray bytes seldom read as a begun change.
constexpr uint32_t kBegun = 0x4E474542;  // "BEGN"
}  // namespace journal_layout

// The journal an area of `regionSize` bytes needs: room for an image of all
// its records, which a change at the first record can rewrite.
constexpr uint32_t journalBytesFor(uint32_t regionSize) { return regionSize + journal_layout::kImage; }

// The bytes of the journal that a change of an area whose records end at
// `areaEnd` (the used end or beyond, once the change is made) can write.
constexpr uint32_t journalBytesUpTo(uint32_t areaEnd) { return areaEnd + journal_layout::kImage; }

// The area's two header words.
struct AreaCounts {
  int32_t usedBytes = 0;
  int32_t recordCount = 0;
};

// One change, planned into the journal piece by piece in area order and then
// applied. Every write, into the journal and into the area, is one write step
// (frame/intervention.h); a large copy is one step every 4 KiB. The caller's
// key and value are copied into the journal before anything else is written,
// so that a fault in reading them strikes before the area changes.
class JournaledChange {
 public:
  // The image will be written to the area at `destination`.
  JournaledChange(RecordArea area, Journal journal, uint32_t destination)
      : area_(area), journal_(journal), destination_(destination) {}

  // The next bytes of the image: text, a record header, a stamp, or the
  // area's own bytes from `from` up to `to` (the records that move).
  void add(std::string_view bytes);
  void addHeader(RecordLengths lengths);
  void addStamp(uint32_t tick);
  void addFromArea(uint32_t from, uint32_t to);
  // Area bytes to clear once the image is written.
  void clearAfterwards(uint32_t offset, uint32_t length);

  // Writes the plan, marks it begun, applies it to the area (the image, the
  // clearing, then the header words `after`) and marks the journal idle.
  void apply(AreaCounts after);

 private:
  uint8_t* imageEnd() const { return journal_.base + journal_layout::kImage + imageLength_; }

  RecordArea area_;
  Journal journal_;
  uint32_t destination_;
  uint32_t imageLength_ = 0;
  uint32_t zeroOffset_ = 0;
  uint32_t zeroLength_ = 0;
};

// What settling the journal did.
enum class Settled {
  nothingBegun,  // the journal was idle (or there is none)
  completed,     // a begun change was applied to the area
  dropped,       // a begun change was marked idle unapplied: stale, or not a change of this area
};

// The next owner's recovery: applies the change begun in the journal when its
// plan fits the area (the image and the clearing inside the region and the
// new used area, the header words plausible, and the area's header words
// still those before or after the change), else drops it.
Settled completeBegunChange(RecordArea area, Journal journal);

// Marks a begun change idle without applying it.
Settled dropBegunChange(Journal journal);

// What the data lock's keeper does with the journal (frame/named_lock.h): a
// lock taken from a dead owner, and guarded work cut short, complete a begun
// change; a lock taken as usual drops one. On Windows a program whose library
// knows nothing of the journal may hold the same channel, and an abandoned
// change found under a lock taken as usual may have been written over since
// by such a writer, which got the lock from the dead one: applied, it would
// undo what that writer did.
Settled settleChange(RecordArea area, Journal journal, LockEvent event);

}  // namespace zelvik
