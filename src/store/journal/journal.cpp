#include "store/journal/journal.h"

#include <algorithm>
#include <atomic>

#include "util/little_endian.h"

namespace zelvik {
namespace {

using namespace journal_layout;
using journal_detail::kStepBytes;

// Keeps the stores on either side in program order: the plan before the mark
// that it is begun, that mark before the area's first byte, the area's last
// before the mark that it is idle. A writer that dies has executed its stores
// in that order, and the next owner reads them only after the lock has passed
// to it, which orders everything else; the processor keeps the order of one
// thread's stores as far as a crash can tell.
inline void keepStoreOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void clearInSteps(uint8_t* to, size_t bytes) {
  for (size_t done = 0; done < bytes; done += kStepBytes) {
    reachAreaWriteStep();
    std::memset(to + done, 0, std::min(kStepBytes, bytes - done));
  }
}

void markState(Journal journal, uint32_t state) {
  reachAreaWriteStep();
  storeU32(journal.base + kState, state);
}

// A change as the journal's header holds it.
struct Plan {
  Pieces pieces;
  Clearing clearing;
  AreaWords before;
  AreaWords after;
};

// A plan marked plainly begun has no second piece and leaves the hole words
// as the area holds them (a packed area has none): the journal's bytes there
// are whatever an earlier change left, and are not read.
Plan readPlan(RecordArea area, Journal journal) {
  const uint8_t* header = journal.base;
  Plan plan{{loadU32(header + kDestination), loadU32(header + kImageLength), 0, 0},
            {loadU32(header + kZeroOffset), loadU32(header + kZeroLength)},
            {loadI32(header + kUsedBefore), loadI32(header + kCountBefore)},
            {loadI32(header + kUsedAfter), loadI32(header + kCountAfter)}};
  const AreaWords now = loadAreaWords(area);
  plan.after.freedBytes = now.freedBytes;
  plan.after.passHole = now.passHole;
  plan.after.restartHole = now.restartHole;
  if (area.format == AreaFormat::spaced && loadU32(header + kState) == kBegunWithHoles) {
    plan.pieces.secondDestination = loadU32(header + kSecondDestination);
    plan.pieces.secondLength = loadU32(header + kSecondLength);
    plan.after.freedBytes = loadU32(header + kFreedAfter);
    plan.after.passHole = loadU32(header + kPassHoleAfter);
    plan.after.restartHole = loadU32(header + kRestartHoleAfter);
  }
  return plan;
}

// Header words that an area of this region can have.
bool wordsFit(RecordArea area, AreaWords words) {
  return words.usedBytes >= 0 && words.recordCount >= 0 &&
         uint64_t{firstRecordOf(area)} + static_cast<uint32_t>(words.usedBytes) <= area.regionSize &&
         words.freedBytes <= static_cast<uint32_t>(words.usedBytes);
}

// Whether `length` bytes from `destination` lie inside the records' part of
// the area up to `end`.
bool pieceFits(RecordArea area, uint32_t destination, uint32_t length, uint64_t end) {
  return length == 0 || (destination >= firstRecordOf(area) && uint64_t{destination} + length <= end);
}

// The header words of a change's end. A change of a spaced area (`before`
// given) skips those it leaves as they were.
void storeAreaWords(RecordArea area, const AreaWords& words, const AreaWords* before) {
  const AreaWords* known = area.format == AreaFormat::spaced ? before : nullptr;
  const auto store = [](uint8_t* at, uint32_t word, bool unchanged) {
    if (unchanged) return;
    reachAreaWriteStep();
    storeU32(at, word);
  };
  if (area.format == AreaFormat::spaced) {
    store(area.base + layout::kFreedBytes, words.freedBytes, known && known->freedBytes == words.freedBytes);
    store(area.base + layout::kPassHole, words.passHole, known && known->passHole == words.passHole);
    store(area.base + layout::kRestartHole, words.restartHole, known && known->restartHole == words.restartHole);
  }
  store(area.base + layout::kUsedBytes, static_cast<uint32_t>(words.usedBytes),
        known && known->usedBytes == words.usedBytes);
  store(area.base + layout::kRecordCount, static_cast<uint32_t>(words.recordCount),
        known && known->recordCount == words.recordCount);
}

// Whether the plan is one that a change of this area, made through this
// journal, can have written; anything else is not applied.
bool planFits(RecordArea area, Journal journal, const Plan& plan) {
  if (area.regionSize < firstRecordOf(area) || !wordsFit(area, plan.before) || !wordsFit(area, plan.after)) {
    return false;
  }
  const uint64_t usedEnd = uint64_t{firstRecordOf(area)} + static_cast<uint32_t>(plan.after.usedBytes);
  const Pieces& pieces = plan.pieces;
  const bool imageFits = pieces.destination >= firstRecordOf(area) &&
                         pieceFits(area, pieces.destination, pieces.length, usedEnd) &&
                         pieceFits(area, pieces.secondDestination, pieces.secondLength, usedEnd) &&
                         uint64_t{kImage} + pieces.length + pieces.secondLength <= journal.size;
  // A packed area's changes clear only the tail that a removal freed; a
  // spaced area's clear the bodies of holes, inside the used area.
  const Clearing clearing = plan.clearing;
  const uint64_t clearedFrom = area.format == AreaFormat::packed ? usedEnd : firstRecordOf(area);
  const bool clearingFits = clearing.length == 0 || (clearing.offset >= clearedFrom &&
                                                     uint64_t{clearing.offset} + clearing.length <= area.regionSize);
  // The header words are the last the change writes: until then they hold
  // the ones before it, some of them may hold their new values, and anything
  // else means someone else has changed the area since. The hole words of a
  // spaced area, which no other program writes, are written before these
  // two and need no such test.
  const int32_t used = loadUsedBytes(area.base);
  const int32_t count = loadRecordCount(area.base);
  const bool areaIsThisChangesOwn = (used == plan.before.usedBytes || used == plan.after.usedBytes) &&
                                    (count == plan.before.recordCount || count == plan.after.recordCount);
  return imageFits && clearingFits && areaIsThisChangesOwn;
}

}  // namespace

bool changeBegun(Journal journal) {
  if (journal.base == nullptr || journal.size < kImage) return false;
  const uint32_t state = loadU32(journal.base + kState);
  return state == kBegun || state == kBegunWithHoles;
}

namespace journal_detail {

void copyInSteps(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t done = 0; done < bytes; done += kStepBytes) {
    reachAreaWriteStep();
    std::memcpy(to + done, from + done, std::min(kStepBytes, bytes - done));
  }
}

void planChange(RecordArea area, Journal journal, const Pieces& pieces, Clearing clearing, const AreaWords& before,
                const AreaWords& after) {
  uint8_t* header = journal.base;
  reachAreaWriteStep();
  storeU32(header + kDestination, pieces.destination);
  storeU32(header + kImageLength, pieces.length);
  storeU32(header + kZeroOffset, clearing.offset);
  storeU32(header + kZeroLength, clearing.length);
  storeI32(header + kUsedBefore, before.usedBytes);
  storeI32(header + kCountBefore, before.recordCount);
  storeI32(header + kUsedAfter, after.usedBytes);
  storeI32(header + kCountAfter, after.recordCount);
  const bool withHoles = area.format == AreaFormat::spaced &&
                         (pieces.secondLength != 0 || after.freedBytes != before.freedBytes ||
                          after.passHole != before.passHole || after.restartHole != before.restartHole);
  if (withHoles) {
    storeU32(header + kSecondDestination, pieces.secondDestination);
    storeU32(header + kSecondLength, pieces.secondLength);
    storeU32(header + kFreedAfter, after.freedBytes);
    storeU32(header + kPassHoleAfter, after.passHole);
    storeU32(header + kRestartHoleAfter, after.restartHole);
  }
  keepStoreOrder();
  markState(journal, withHoles ? kBegunWithHoles : kBegun);
  keepStoreOrder();
}

void finishChange(RecordArea area, Journal journal, Clearing clearing, const AreaWords& after, const AreaWords* before) {
  clearInSteps(area.base + clearing.offset, clearing.length);
  storeAreaWords(area, after, before);
  keepStoreOrder();
  markState(journal, kIdle);
}

}  // namespace journal_detail

Settled completeBegunChange(RecordArea area, Journal journal) {
  if (!changeBegun(journal)) return Settled::nothingBegun;
  const Plan plan = readPlan(area, journal);
  if (!planFits(area, journal, plan)) return dropBegunChange(journal);
  const Pieces& pieces = plan.pieces;
  journal_detail::copyInSteps(area.base + pieces.destination, journal.base + kImage, pieces.length);
  journal_detail::copyInSteps(area.base + pieces.secondDestination, journal.base + kImage + pieces.length,
                              pieces.secondLength);
  journal_detail::finishChange(area, journal, plan.clearing, plan.after);
  return Settled::completed;
}

Settled dropBegunChange(Journal journal) {
  if (!changeBegun(journal)) return Settled::nothingBegun;
  markState(journal, kIdle);
  return Settled::dropped;
}

Settled settleChange(RecordArea area, Journal journal, LockEvent event) {
  return event == LockEvent::taken ? dropBegunChange(journal) : completeBegunChange(area, journal);
}

}  // namespace zelvik
