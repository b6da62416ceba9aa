#include "store/journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "frame/intervention.h"
#include "util/little_endian.h"

namespace zelvik {
namespace {

using namespace journal_layout;

// The bytes a large copy writes between two write steps.
constexpr size_t kStepBytes = 4096;

// Keeps the stores on either side in program order. A writer that dies has
// executed its stores in that order, and the next owner reads them only after
// the lock has passed to it, which orders everything else; the processor
// keeps the order of one thread's stores as far as a crash can tell.
inline void keepStoreOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void copyInSteps(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t done = 0; done < bytes; done += kStepBytes) {
    reachAreaWriteStep();
    std::memcpy(to + done, from + done, std::min(kStepBytes, bytes - done));
  }
}

void clearInSteps(uint8_t* to, size_t bytes) {
  for (size_t done = 0; done < bytes; done += kStepBytes) {
    reachAreaWriteStep();
    std::memset(to + done, 0, std::min(kStepBytes, bytes - done));
  }
}

// A change as the journal's header holds it.
struct Plan {
  uint32_t destination = 0;
  uint32_t imageLength = 0;
  uint32_t zeroOffset = 0;
  uint32_t zeroLength = 0;
  AreaCounts before;
  AreaCounts after;
};

void writePlan(Journal journal, const Plan& plan) {
  uint8_t* header = journal.base;
  storeU32(header + kDestination, plan.destination);
  storeU32(header + kImageLength, plan.imageLength);
  storeU32(header + kZeroOffset, plan.zeroOffset);
  storeU32(header + kZeroLength, plan.zeroLength);
  storeI32(header + kUsedBefore, plan.before.usedBytes);
  storeI32(header + kCountBefore, plan.before.recordCount);
  storeI32(header + kUsedAfter, plan.after.usedBytes);
  storeI32(header + kCountAfter, plan.after.recordCount);
}

Plan readPlan(Journal journal) {
  const uint8_t* header = journal.base;
  return {loadU32(header + kDestination),
          loadU32(header + kImageLength),
          loadU32(header + kZeroOffset),
          loadU32(header + kZeroLength),
          {loadI32(header + kUsedBefore), loadI32(header + kCountBefore)},
          {loadI32(header + kUsedAfter), loadI32(header + kCountAfter)}};
}

void markState(Journal journal, uint32_t state) {
  reachAreaWriteStep();
  storeU32(journal.base + kState, state);
}

// The part of a change that the recovery repeats: everything it writes into
// the area comes from the plan and the journal's image, and the journal goes
// idle only once all of it is written.
void applyPlan(RecordArea area, Journal journal, const Plan& plan) {
  keepStoreOrder();
  copyInSteps(area.base + plan.destination, journal.base + kImage, plan.imageLength);
  clearInSteps(area.base + plan.zeroOffset, plan.zeroLength);
  reachAreaWriteStep();
  storeUsedBytes(area.base, plan.after.usedBytes);
  reachAreaWriteStep();
  storeRecordCount(area.base, plan.after.recordCount);
  keepStoreOrder();
  markState(journal, kIdle);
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
  const bool clearingFits =
      plan.zeroLength == 0 || (plan.zeroOffset >= usedEnd && uint64_t{plan.zeroOffset} + plan.zeroLength <= area.regionSize);
  // The header words are the last the change writes: until then they hold
  // the ones before it, one of them may hold its new value, and anything
  // else means someone else has changed the area since.
  const int32_t used = loadUsedBytes(area.base);
  const int32_t count = loadRecordCount(area.base);
  const bool areaIsThisChangesOwn = (used == plan.before.usedBytes || used == plan.after.usedBytes) &&
                                    (count == plan.before.recordCount || count == plan.after.recordCount);
  return imageFits && clearingFits && areaIsThisChangesOwn;
}

bool changeBegun(Journal journal) {
  return journal.base != nullptr && journal.size >= kImage && loadU32(journal.base + kState) == kBegun;
}

}  // namespace

void JournaledChange::add(std::string_view bytes) {
  copyInSteps(imageEnd(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  imageLength_ += static_cast<uint32_t>(bytes.size());
}

void JournaledChange::addHeader(RecordLengths lengths) {
  reachAreaWriteStep();
  storeHeader(imageEnd(), lengths);
  imageLength_ += layout::kKeyBytes;
}

void JournaledChange::addStamp(uint32_t tick) {
  reachAreaWriteStep();
  storeU32(imageEnd(), tick);
  imageLength_ += layout::kStampBytes;
}

void JournaledChange::addFromArea(uint32_t from, uint32_t to) {
  copyInSteps(imageEnd(), area_.base + from, to - from);
  imageLength_ += to - from;
}

void JournaledChange::clearAfterwards(uint32_t offset, uint32_t length) {
  zeroOffset_ = offset;
  zeroLength_ = length;
}

void JournaledChange::apply(AreaCounts after) {
  const Plan plan{destination_, imageLength_, zeroOffset_, zeroLength_,
                  {loadUsedBytes(area_.base), loadRecordCount(area_.base)}, after};
  reachAreaWriteStep();
  writePlan(journal_, plan);
  keepStoreOrder();
  markState(journal_, kBegun);
  applyPlan(area_, journal_, plan);
}

Settled completeBegunChange(RecordArea area, Journal journal) {
  if (!changeBegun(journal)) return Settled::nothingBegun;
  const Plan plan = readPlan(journal);
  if (!planFits(area, journal, plan)) return dropBegunChange(journal);
  applyPlan(area, journal, plan);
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
