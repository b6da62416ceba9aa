#include "store/journal.h"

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
  uint32_t destination = 0;
  uint32_t imageLength = 0;
  Clearing clearing;
  AreaCounts before;
  AreaCounts after;
};

Plan readPlan(Journal journal) {
  const uint8_t* header = journal.base;
  return {loadU32(header + kDestination),
          loadU32(header + kImageLength),
          {loadU32(header + kZeroOffset), loadU32(header + kZeroLength)},
          {loadI32(header + kUsedBefore), loadI32(header + kCountBefore)},
          {loadI32(header + kUsedAfter), loadI32(header + kCountAfter)}};
}

// Header words that an area of this region can have.
bool countsFit(RecordArea area, AreaCounts counts) {
  return counts.usedBytes >= 0 && counts.recordCount >= 0 &&
         uint64_t{layout::kFirstRecord} + static_cast<uint32_t>(counts.usedBytes) <= area.regionSize;
}

// Whether the plan is one that a change of this area, made through this
// journal, can have written; anything else is not applied.
bool planFits(RecordArea area, Journal journal, const Plan& plan) {
  if (!countsFit(area, plan.before) || !countsFit(area, plan.after)) return false;
  const uint64_t usedEnd = uint64_t{layout::kFirstRecord} + static_cast<uint32_t>(plan.after.usedBytes);
  const bool imageFits = plan.destination >= layout::kFirstRecord &&
                         uint64_t{plan.destination} + plan.imageLength <= usedEnd &&
                         uint64_t{kImage} + plan.imageLength <= journal.size;
  const Clearing clearing = plan.clearing;
  const bool clearingFits = clearing.length == 0 || (clearing.offset >= usedEnd &&
                                                     uint64_t{clearing.offset} + clearing.length <= area.regionSize);
  // The header words are the last the change writes: until then they hold
  // the ones before it, one of them may hold its new value, and anything
  // else means someone else has changed the area since.
  const int32_t used = loadUsedBytes(area.base);
  const int32_t count = loadRecordCount(area.base);
  const bool areaIsThisChangesOwn = (used == plan.before.usedBytes || used == plan.after.usedBytes) &&
                                    (count == plan.before.recordCount || count == plan.after.recordCount);
  return imageFits && clearingFits && areaIsThisChangesOwn;
}

}  // namespace

bool changeBegun(Journal journal) {
  return journal.base != nullptr && journal.size >= kImage && loadU32(journal.base + kState) == kBegun;
}

namespace journal_detail {

void copyInSteps(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t done = 0; done < bytes; done += kStepBytes) {
    reachAreaWriteStep();
    std::memcpy(to + done, from + done, std::min(kStepBytes, bytes - done));
  }
}

void beginChange(Journal journal, uint32_t destination, uint32_t imageLength, Clearing clearing, AreaCounts before,
                 AreaCounts after) {
  uint8_t* header = journal.base;
  reachAreaWriteStep();
  storeU32(header + kDestination, destination);
  storeU32(header + kImageLength, imageLength);
  storeU32(header + kZeroOffset, clearing.offset);
  storeU32(header + kZeroLength, clearing.length);
  storeI32(header + kUsedBefore, before.usedBytes);
  storeI32(header + kCountBefore, before.recordCount);
  storeI32(header + kUsedAfter, after.usedBytes);
  storeI32(header + kCountAfter, after.recordCount);
  keepStoreOrder();
  markState(journal, kBegun);
  keepStoreOrder();
}

void finishChange(RecordArea area, Journal journal, Clearing clearing, AreaCounts after) {
  clearInSteps(area.base + clearing.offset, clearing.length);
  reachAreaWriteStep();
  storeUsedBytes(area.base, after.usedBytes);
  reachAreaWriteStep();
  storeRecordCount(area.base, after.recordCount);
  keepStoreOrder();
  markState(journal, kIdle);
}

}  // namespace journal_detail

Settled completeBegunChange(RecordArea area, Journal journal) {
  if (!changeBegun(journal)) return Settled::nothingBegun;
  const Plan plan = readPlan(journal);
  if (!planFits(area, journal, plan)) return dropBegunChange(journal);
  journal_detail::copyInSteps(area.base + plan.destination, journal.base + kImage, plan.imageLength);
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
