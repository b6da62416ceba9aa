/*
 * Counts the open handles of each channel name in a table of raw bytes that processes share. An
 * open goes through findOrClaimSlot, which takes the lock and raises a count; a close calls
 * releaseOwnSlot under a lock its caller holds, and the count's fall to 0 wipes the slot. Both
 * sweep half-written free slots first, because a claim copies a name without its NUL and relies on
 * the zeros already there. The count alone decides whether a slot is in use.
 */
#include "channels/registry.h"

#include <cstring>

#include "frame/intervention.h"
#include "util/little_endian.h"

namespace zelvik::registry {
namespace {

const uint8_t* slotAt(const uint8_t* table, int32_t slot) { return table + static_cast<size_t>(slot) * kSlotBytes; }
uint8_t* slotAt(uint8_t* table, int32_t slot) { return table + static_cast<size_t>(slot) * kSlotBytes; }

// Byte for byte up to and including the first NUL; a stored name always has
// its NUL within its 64 bytes.
bool nameEquals(const uint8_t* slot, std::string_view name) {
  // The size test comes first and keeps the last index within the name field. The NUL test rejects
  // prefixes: "ab" does not match a stored "abc", since slot[2] is 'c'.
  return name.size() < kNameBytes && std::memcmp(slot, name.data(), name.size()) == 0 && slot[name.size()] == 0;
}

}  // namespace

// The analysis follows the lock through the declarations: it does not see
// into a hold kept as a member.
RegistryLock::RegistryLock() NO_THREAD_SAFETY_ANALYSIS
    : table_(registryLock().osHandle() != nullptr ? platform::processSharedSection() : nullptr),
      hold_(registryLock()) {
  // The lock is already held here, so the repair ends before the caller can read the table.
  if (table_ != nullptr && hold_.outcome() == platform::LockOutcome::ownerDied) restoreSlots(table_);
}

RegistryLock::~RegistryLock() = default;

bool RegistryLock::held() NO_THREAD_SAFETY_ANALYSIS {
  return table_ != nullptr && hold_.outcome() != platform::LockOutcome::failed;
}

int32_t refCount(const uint8_t* table, int32_t slot) { return loadI32(slotAt(table, slot) + kRefCount); }

bool slotHolds(const uint8_t* table, int32_t slot, std::string_view name) {
  return table != nullptr && refCount(table, slot) != 0 && nameEquals(slotAt(table, slot), name);
}

ClaimResult claimSlot(uint8_t* table, std::string_view name) {
  clearLeftovers(table);
  int32_t candidate = -1;
  int32_t found = -1;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    // No count is checked: after the sweep a free slot is all zero, so a nonempty name can match
    // only a slot in use. An empty name would match a free one.
    if (nameEquals(slotAt(table, slot), name)) {
      found = slot;
      break;
    }
    // Only a count of exactly 0 is free: a negative count is in use too.
    if (candidate < 0 && refCount(table, slot) == 0) candidate = slot;
  }
  Claim outcome = Claim::Found;
  if (found < 0) {
    if (candidate < 0) return {Claim::Full};
    reachRegistryWriteStep();
    std::memcpy(slotAt(table, candidate), name.data(), name.size());  // the free slot's zeros end it
    found = candidate;
    outcome = Claim::Claimed;
  }
  uint8_t* count = slotAt(table, found) + kRefCount;
  reachRegistryWriteStep();
  storeU32(count, loadU32(count) + 1u);
  return {outcome, found};
}

ClaimResult findOrClaimSlot(std::string_view name) {
  RegistryLock lock;
  if (!lock.held()) return {Claim::Unavailable};
  return claimSlot(lock.table(), name);
}

void releaseSlot(uint8_t* table, int32_t slot) {
  uint8_t* count = slotAt(table, slot) + kRefCount;
  // A count of 2 is stored as 1, and a count of 1 clears the slot. A count of 0 would wrap to
  // 4294967295, so the slot must be in use, which releaseOwnSlot checks through slotHolds.
  const uint32_t remaining = loadU32(count) - 1u;
  if (remaining == 0) return clearSlot(table, slot);
  reachRegistryWriteStep();
  storeU32(count, remaining);
}

void clearSlot(uint8_t* table, int32_t slot) {
  reachRegistryWriteStep();
  storeI32(slotAt(table, slot) + kRefCount, 0);
  reachRegistryWriteStep();
  std::memset(slotAt(table, slot), 0, kSlotBytes);
}

void clearLeftovers(uint8_t* table) {
  static constexpr uint8_t kFreeSlot[kSlotBytes] = {};
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (refCount(table, slot) == 0 && std::memcmp(slotAt(table, slot), kFreeSlot, kSlotBytes) != 0) {
      clearSlot(table, slot);
    }
  }
}

void restoreSlots(uint8_t* table) {
  clearLeftovers(table);
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const int32_t count = refCount(table, slot);
    if (count < 0 || (count != 0 && slotAt(table, slot)[0] == 0)) clearSlot(table, slot);
  }
}

void releaseOwnSlot(uint8_t* table, int32_t slot, std::string_view name) {
  clearLeftovers(table);
  if (slotHolds(table, slot, name)) releaseSlot(table, slot);
}

}  // namespace zelvik::registry
