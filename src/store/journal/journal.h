// A channel's journal: a redo record of the one change being made to its
// record area, in a named memory of its own beside the area. Every change of
// the area goes through it, under the data lock: the change is planned into
// the journal whole (the final bytes of the one or two area ranges it
// rewrites, the "image", and the header words it ends with), marked begun,
// applied to the area and marked idle. A writer that dies at any instant therefore leaves
// either an area it has not touched (the journal not yet begun) or a journal
// from which the next owner of the lock completes the change. The image is
// always read from the journal, never from the area, so applying it again,
// however far an earlier apply got and however the ranges overlap, gives the
// same bytes: a recovery that itself dies is simply redone by the next owner.
//
// Layout, integers 32-bit little-endian:
//   [0]  state        0 idle; kBegun (or kBegunWithHoles) from when the plan is whole until it is applied
//   [4]  destination  the area offset that the image's first piece goes to
//   [8]  imageLength  the length of the first piece
//   [12] zeroOffset   [16] zeroLength    area bytes cleared after the image: what a removal freed
//   [20] usedBefore   [24] countBefore   the area's header words before the change
//   [28] usedAfter    [32] countAfter    and after it, stored into the area last
//   a spaced area's change that has a second piece or changes the hole words,
//   marked kBegunWithHoles (every other change leaves these bytes alone, and
//   a recovery reads them only under that mark):
//   [36] secondDestination [40] secondLength  the second piece, which follows the first in the image
//   [44] freedAfter  [48] passHoleAfter  [52] restartHoleAfter  the hole words after the change
//   [64] the image, imageLength + secondLength bytes
//
// Nothing here takes a lock: the caller holds the channel's data lock, and
// the journal is as large as journalBytesFor(the area's region) says.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/intervention.h"
#include "frame/named_lock.h"
#include "store/format/record_header.h"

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
constexpr uint32_t kSecondDestination = 36;
constexpr uint32_t kSecondLength = 40;
constexpr uint32_t kFreedAfter = 44;
constexpr uint32_t kPassHoleAfter = 48;
constexpr uint32_t kRestartHoleAfter = 52;
constexpr uint32_t kImage = 64;

constexpr uint32_t kIdle = 0;
// Not a small number, so that stray bytes seldom read as a begun change.
constexpr uint32_t kBegun = 0x4E474542;           // "BEGN"
constexpr uint32_t kBegunWithHoles = 0x48474542;  // "BEGH"
}  // namespace journal_layout

// The journal an area of `regionSize` bytes needs: room for an image of all
// its records, which a change at the first record can rewrite.
constexpr uint32_t journalBytesFor(uint32_t regionSize) { return regionSize + journal_layout::kImage; }

// The bytes of the journal that a change of an area whose records end at
// `areaEnd` (the used end or beyond, once the change is made) can write.
constexpr uint32_t journalBytesUpTo(uint32_t areaEnd) { return areaEnd + journal_layout::kImage; }

// Where the area bytes that clear after the image lie: what a removal freed.
struct Clearing {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Where an image's pieces go in the area, and how long each is.
struct Pieces {
  uint32_t destination = 0;
  uint32_t length = 0;
  uint32_t secondDestination = 0;
  uint32_t secondLength = 0;
};

namespace journal_detail {

// The bytes a large copy writes between two write steps.
constexpr size_t kStepBytes = 4096;

void copyInSteps(uint8_t* to, const uint8_t* from, size_t bytes);

// Writes the plan of a change into the journal's header, then marks it
// begun: from then on, the change is the next owner's to complete.
void planChange(RecordArea area, Journal journal, const Pieces& pieces, Clearing clearing, const AreaWords& before,
                const AreaWords& after);
// What follows the image in the area, a change's own and a recovery's: the
// clearing, the header words, and the journal marked idle. A change of a
// spaced area, which knows the words it began from (`before`), writes only
// those that change; a recovery, which cannot know how far the writer got,
// writes them all, as a packed area's change does.
void finishChange(RecordArea area, Journal journal, Clearing clearing, const AreaWords& after,
                  const AreaWords* before = nullptr);

}  // namespace journal_detail

// Writes the pieces of a change's image one after the other to one place:
// the journal, or the area. Within a piece the bytes go in area order; a
// change that rewrites two places (a record written anew at the end, and the
// hole it leaves) starts its second piece with secondPiece. Every write is
// one write step (frame/intervention.h), a large copy one every 4 KiB.
class ImageWriter {
 public:
  // Into the journal: the records that move are read from the area, at
  // their own offsets.
  static ImageWriter intoJournal(Journal journal, RecordArea area) {
    return {journal.base + journal_layout::kImage, area.base, nullptr, nullptr};
  }
  // Into the area from `destination` on: the records that move are read from
  // the journal's copy of them, at the same place in the image, since the
  // area's own may already be written over.
  static ImageWriter intoArea(RecordArea area, uint32_t destination, Journal journal) {
    return {area.base + destination, nullptr, journal.base + journal_layout::kImage, area.base};
  }

  void text(std::string_view bytes) { copy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  void header(RecordLengths lengths) {
    reachAreaWriteStep();
    storeHeader(to_, lengths);
    advance(layout::kKeyBytes);
  }
  void holeHeader(uint32_t bytes) {
    reachAreaWriteStep();
    storeHoleHeader(to_, bytes);
    advance(layout::kKeyBytes);
  }
  void stamp(uint32_t tick) {
    reachAreaWriteStep();
    storeU32(to_, tick);
    advance(layout::kStampBytes);
  }
  // The records of the area from offset `from` up to `to`, which the change
  // moves.
  void moved(uint32_t from, uint32_t to) { copy(area_ != nullptr ? area_ + from : image_ + length_, to - from); }
  // What follows goes to the area from `destination` on.
  void secondPiece(uint32_t destination) {
    firstLength_ = length_;
    secondDestination_ = destination;
    if (areaBase_ != nullptr) to_ = areaBase_ + destination;
  }

  // The pieces as written, the first going to `destination`.
  Pieces pieces(uint32_t destination) const {
    if (secondDestination_ == 0) return {destination, length_, 0, 0};
    return {destination, firstLength_, secondDestination_, length_ - firstLength_};
  }

 private:
  void copy(const uint8_t* from, size_t bytes) {
    if (bytes > journal_detail::kStepBytes) {
      journal_detail::copyInSteps(to_, from, bytes);
    } else if (bytes > 0) {
      reachAreaWriteStep();
      std::memcpy(to_, from, bytes);
    }
    advance(static_cast<uint32_t>(bytes));
  }
  void advance(uint32_t bytes) {
    to_ += bytes;
    length_ += bytes;
  }

  ImageWriter(uint8_t* to, const uint8_t* area, const uint8_t* image, uint8_t* areaBase)
      : to_(to), area_(area), image_(image), areaBase_(areaBase) {}

  uint8_t* to_;
  const uint8_t* area_;   // the area, when the records that move are read from it
  const uint8_t* image_;  // else the journal's image
  uint8_t* areaBase_;     // the area, when the image is written into it
  uint32_t length_ = 0;
  uint32_t firstLength_ = 0;
  uint32_t secondDestination_ = 0;
};

// Makes one change of the area through the journal, from the header words
// `before` that the caller read and planned the change on. `image(writer)` writes
// the final bytes of the range from `destination` on, in area order, into
// the writer it is given; it is run twice, first into the journal and then,
// once the journal's plan is whole and marked begun, into the area, and
// writes the same bytes both times. Then the clearing, the area's header
// words `after`, and the journal marked idle. The caller's texts are read
// into the journal before anything else is written, so that a fault in
// reading them strikes before the area changes; a writer that dies after
// the journal was marked begun leaves it to the next owner, who copies the
// image from the journal. `beforeArea()` runs between the two, once the
// journal holds the whole change and before the first write into the area:
// where readers that take no lock must be told (store/sequence_word.h).
template <typename Image, typename BeforeArea>
void makeChange(RecordArea area, Journal journal, const AreaWords& before, uint32_t destination, Clearing clearing,
                const AreaWords& after, Image image, BeforeArea beforeArea) {
  ImageWriter intoJournal = ImageWriter::intoJournal(journal, area);
  image(intoJournal);
  journal_detail::planChange(area, journal, intoJournal.pieces(destination), clearing, before, after);
  beforeArea();
  ImageWriter intoArea = ImageWriter::intoArea(area, destination, journal);
  image(intoArea);
  journal_detail::finishChange(area, journal, clearing, after, &before);
}

// Whether a change is marked begun in the journal (there is one): what the
// next owner of the lock completes or drops.
bool changeBegun(Journal journal);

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
