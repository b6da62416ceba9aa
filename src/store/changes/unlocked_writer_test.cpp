// Every primitive on the area, and the journal's planning, while another
// thread writes random header words and lengths into the same bytes without
// the lock: a process with a bug, or damage, does that to a channel. Each
// primitive reads a word once and works on the checked copy, so whatever the
// interleaving it stays inside the region (each a heap block of exactly its
// size, so that the AddressSanitizer build catches a byte beyond it) and
// every walk ends. `make test` runs it for a second;
// ZELVIK_UNLOCKED_WRITER_SECONDS=N runs it for N.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "store/changes/area_repair.h"
#include "store/format/enumeration.h"
#include "store/journal/journal.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"
#include "util/little_endian.h"

namespace zelvik {
namespace {

constexpr uint32_t kRegionBytes = 4096;

std::chrono::steady_clock::duration runTime() {
  const char* seconds = std::getenv("ZELVIK_UNLOCKED_WRITER_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 1);
}

// A word worth writing: one that lands near a boundary of the region or of
// the 32-bit range more often than chance would make it.
uint32_t mischievousWord(std::mt19937& random) {
  const uint32_t near[] = {0, 1, 7, 8, 15, 16, 19, 20, kRegionBytes - 8, kRegionBytes - 1, kRegionBytes,
                           kRegionBytes + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
  switch (random() % 4) {
    case 0: return near[random() % std::size(near)];
    case 1: return random() % 64;
    case 2: return random() % (2 * kRegionBytes);
    default: return random();
  }
}

class UnlockedWriter : public testing::Test {
 protected:
  RecordArea area() { return {region.get(), kRegionBytes}; }
  Journal journal() { return {journalBytes.get(), journalBytesFor(kRegionBytes)}; }

  // Fills the area with whole records again, so that the primitives have
  // records to find, move and remove; the scribbler goes on meanwhile.
  void refill(std::mt19937& random) {
    std::memset(region.get(), 0, kRegionBytes);
    for (int i = 0; i < 40; ++i) {
      const std::string key = "k" + std::to_string(random() % 30);
      storeRecord(area(), journal(), key, std::string(random() % 40, 'v'), cursors());
    }
  }
  HandleCursors cursors() { return {keyCursor, valueCursor}; }

  // The key or value length of one of the first records, found by following
  // the lengths from the first record as they are at this instant: where a
  // primitive that read a length twice would find another the second time.
  uint8_t* lengthOfARecord(std::mt19937& random) {
    uint64_t offset = firstRecordOf(area());
    for (uint32_t steps = random() % 8; steps > 0; --steps) {
      const RecordLengths lengths = loadLengths(region.get() + offset);
      if (offset + lengths.recordSize() + layout::kKeyBytes > kRegionBytes) break;
      offset += lengths.recordSize();
    }
    return region.get() + offset + (random() % 2 == 0 ? layout::kKeyLength : layout::kValueLength);
  }

  // One of the primitives, chosen at random.
  void runOne(std::mt19937& random) {
    const std::string key = "k" + std::to_string(random() % 30);
    const KeyMatch match = random() % 2 == 0 ? KeyMatch::Exact : KeyMatch::Prefix;
    switch (random() % 7) {
      case 0: {
        uint8_t* address = nullptr;
        uint32_t stamp = 0;
        if (findRecord(area(), key, match, {.address = &address, .stamp = &stamp}) == FindResult::Found) {
          EXPECT_GE(address, region.get());
          EXPECT_LT(address, region.get() + kRegionBytes);
        }
        break;
      }
      case 1: storeRecord(area(), journal(), key, std::string(random() % 300, 's'), cursors()); break;
      case 2: {
        const UsedArea used = readUsedArea(area());
        FoundRecord found;
        if (findRecord(area(), used, key, match,
                       {.address = &found.address, .lengths = &found.lengths}) == FindResult::Found) {
          removeRecord(area(), journal(), AreaCompanions{}, used, found, cursors());
        }
        break;
      }
      case 3: {
        EnumCursor& cursor = random() % 2 == 0 ? keyCursor : valueCursor;
        RecordLengths lengths;
        recordAtPosition(area(), readUsedArea(area()), cursor, static_cast<int32_t>(random() % 50), lengths);
        break;
      }
      case 4: recordsCoverUsedArea(area(), readUsedArea(area())); break;
      case 5: checkArea(area()); break;
      default: completeBegunChange(area(), journal()); break;
    }
  }

  std::unique_ptr<uint8_t[]> region = std::make_unique<uint8_t[]>(kRegionBytes);
  std::unique_ptr<uint8_t[]> journalBytes = std::make_unique<uint8_t[]>(journalBytesFor(kRegionBytes));
  EnumCursor keyCursor;
  EnumCursor valueCursor;
};

TEST_F(UnlockedWriter, NoPrimitiveLeavesTheRegionWhateverIsWrittenUnderIt) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> scribbles{0};
  // The scribbler writes header words, record lengths and the journal's plan
  // and state, at the offsets where they lie and at any offset.
  std::thread scribbler([&] {
    std::mt19937 random(1);
    while (!stop.load(std::memory_order_relaxed)) {
      const uint32_t word = mischievousWord(random);
      uint8_t* target = nullptr;
      switch (random() % 5) {
        case 0: target = region.get() + 4 * (random() % 2); break;  // usedBytes or recordCount
        case 1: target = lengthOfARecord(random); break;
        case 2: target = region.get() + 8 + random() % (kRegionBytes - 8 - 4); break;
        case 3: target = journalBytes.get() + 4 * (random() % 9); break;  // the plan and its state
        default:
          target = journalBytes.get();
          storeU32(target, random() % 2 == 0 ? journal_layout::kBegun : journal_layout::kIdle);
          continue;
      }
      storeU32(target, word);
      scribbles.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::mt19937 random(2);
  uint64_t calls = 0;
  const auto end = std::chrono::steady_clock::now() + runTime();
  while (std::chrono::steady_clock::now() < end) {
    if (calls % 200 == 0) refill(random);
    runOne(random);
    ++calls;
  }
  stop = true;
  scribbler.join();
  EXPECT_GT(calls, 1000u);
  EXPECT_GT(scribbles.load(), 1000u);
}

}  // namespace
}  // namespace zelvik
