// The ChannelRegistry: 256 slots of 200 bytes in the process-shared section,
// one copy for every process that loaded the same library file. It records
// which channel names are open and how many handles, over all processes, are
// open on each. Every read and write of it is made under the registry lock,
// since any process may change it at any time: the functions that take a
// `table` require that lock, and RegistryLock hands out the table only while
// it holds it.
//
// Slot layout, integers little-endian:
//   [0]   name       63 bytes of text and a NUL, zero after the NUL
//   [64]  reserved   128 zero bytes
//   [192] debugFlag  int32
//   [196] refCount   int32; the slot is in use when it is not 0
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/attach.h"
#include "frame/named_lock.h"

namespace zelvik::registry {

constexpr int32_t kSlotCount = 256;
constexpr uint32_t kSlotBytes = 200;
constexpr uint32_t kNameBytes = 64;  // a name of at most 63 bytes and its NUL
constexpr uint32_t kDebugFlag = 192;
constexpr uint32_t kRefCount = 196;
constexpr size_t kLongestName = kNameBytes - 1;
constexpr uint32_t kTableBytes = kSlotCount * kSlotBytes;

// Holds the registry lock for its lifetime, through a LockHold, when it could
// be had. Use:
//
//   RegistryLock lock;
//   if (!lock.held()) return CACHE_SYSTEM_ERROR;
//   ... lock.table() ...
//
// held() is false when this process has no registry (its shared section or
// its registry lock could not be had) or the wait for the lock failed: every
// registry operation then fails instead of running unguarded. A lock taken
// from an owner that died holding it comes with the table's rules restored
// (restoreSlots), whatever the dead owner had written of a claim or a
// release.
class SCOPED_CAPABILITY RegistryLock {
 public:
  RegistryLock() EXCLUDES(registryLock());
  ~RegistryLock() RELEASE();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  // Asked once, straight after the construction.
  bool held() TRY_ACQUIRE(true);
  uint8_t* table() const REQUIRES(registryLock()) { return table_; }

 private:
  // Found before the lock is taken (members start in this order): the first
  // call in a process opens the shared section, which needs no lock of ours.
  uint8_t* table_;
  LockHold hold_;
};

enum class Claim { Found, Claimed, Full, Unavailable };

struct ClaimResult {
  Claim outcome;
  int32_t slot = -1;
};

// Finds the slot of `name` (1 to 63 bytes) among all 256, or else claims the
// free slot with the lowest index, and raises its count by one. The whole
// table is searched before any slot is claimed, so one name never holds two
// slots. A claimed slot gets its name before its count, so that a writer
// that dies midway leaves a free slot with bytes to clear.
//
// Every write into the table, here and below, is one registry write step
// (frame/intervention.h).
ClaimResult claimSlot(uint8_t* table, std::string_view name) REQUIRES(registryLock());

// The same under the registry lock, which it takes itself. Unavailable: this
// process has no registry.
ClaimResult findOrClaimSlot(std::string_view name) EXCLUDES(registryLock());

// Lowers the slot's count by one and clears all 200 bytes when it reaches 0.
void releaseSlot(uint8_t* table, int32_t slot) REQUIRES(registryLock());

// Clears all 200 bytes of the slot, its count first: a writer that dies
// midway leaves a free slot with bytes still to clear, never a slot in use
// under a cut name.
void clearSlot(uint8_t* table, int32_t slot) REQUIRES(registryLock());

// Clears every free slot (count 0) that is not all zero: all that a claim,
// a release or a removal of this library leaves when its writer dies midway,
// given the order of their writes. Every claim, release and removal does it
// first: the platform tells of a dead owner of the registry lock only the
// process that takes the lock next, and that may be a process of another
// library file, which shares the lock's name but not this table.
void clearLeftovers(uint8_t* table) REQUIRES(registryLock());

// Restores every rule of the table, as the owner that took the lock from a
// dead one does: every free slot (count 0) is all zero, and no slot is in
// use with an empty name or a negative count. A slot that breaks them is
// cleared; a claim cut short is thereby undone, a release completed.
void restoreSlots(uint8_t* table) REQUIRES(registryLock());

// releaseSlot for a handle that registered `name` at `slot`: after a removal
// the slot may belong to another channel, and then it is left alone.
void releaseOwnSlot(uint8_t* table, int32_t slot, std::string_view name) REQUIRES(registryLock());

int32_t refCount(const uint8_t* table, int32_t slot) REQUIRES(registryLock());

// True when the slot is in use under exactly `name`; false for a null table.
bool slotHolds(const uint8_t* table, int32_t slot, std::string_view name) REQUIRES(registryLock());

}  // namespace zelvik::registry
