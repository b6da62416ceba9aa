// The reads that take no lock, on bytes that change between their steps.
// The area, packed or spaced as the first byte's third bit says, and the
// index are stored from the input's pairs or are bytes it chose outright
// (the first byte's low bit), and then, by its next bit:
// - the store's primitives that such a read is made of (readUsedArea,
//   lookupRecord with the index, findRecord, recordAtPosition) called one by
//   one on a reading of the header words that stray writes between the calls
//   have made stale;
// - the operations' reads through a handle of the harness's own, whose
//   sequence word the harness keeps, with bytes changed in the middle of a
//   read (when it sets aside room for its copy, or reads the clock): by a
//   writer that marks its change in the word, one that dies inside it, or a
//   stray write that marks nothing.
// Nothing reads outside the views (the sanitizer sees it), every call ends
// (the fuzzer's timeout), a record a primitive finds lies whole in the used
// area with its key the key, and is no hole, and while every change is
// marked, a value read
// is the value of the key at some moment between two changes.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel_views.h"
#include "channels/channel_handle.h"
#include "channels/handle_pool.h"
#include "frame/intervention_testing.h"
#include "frame/named_lock.h"
#include "fuzz_input.h"
#include "operations/key_value.h"
#include "operations/pair_at_position.h"
#include "store/format/enumeration.h"
#include "store/index/index_lookup.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"

namespace {

using namespace zelvik;
using zelvik::fuzz::Input;
using zelvik::fuzz::require;
using zelvik::fuzz::Views;

void requireInsideRegion(const Views& views, const UsedArea& used) {
  require(used.end >= firstRecordOf(views.format) && used.end <= views.region.size());
}

// A record a primitive handed back, with the lengths it read: whole inside
// the used area it worked on, still those lengths (nothing wrote in
// between), and in a spaced area no hole.
void requireWholeRecord(Views& views, const UsedArea& used, const uint8_t* record, RecordLengths lengths) {
  requireInsideRegion(views, used);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(views.region.data());
  require(offset >= firstRecordOf(views.format) && offset + lengths.recordSize() <= used.end);
  const RecordLengths stored = loadLengths(record);
  require(stored.key == lengths.key && stored.value == lengths.value);
  require(views.format == AreaFormat::packed || !isHole(record, lengths));
}

void requireKey(const uint8_t* record, RecordLengths lengths, const std::string& key, KeyMatch match) {
  require(match == KeyMatch::Exact ? lengths.key == key.size() : lengths.key >= key.size());
  require(key.empty() || std::memcmp(record + layout::kKeyBytes, key.data(), key.size()) == 0);
}

void readStepByStep(Input& input, Views& views, const std::vector<std::string>& keys) {
  UsedArea used = readUsedArea(views.area());
  EnumCursor cursor;
  for (int step = 0; step < 64 && !input.exhausted(); ++step) {
    const uint8_t what = input.byte();
    const std::string& key = keys[input.byte() % keys.size()];
    uint8_t* record = nullptr;
    RecordLengths lengths;
    const FindOutputs outputs{.address = &record, .lengths = &lengths};
    switch (what % 5) {
      case 0:
        used = readUsedArea(views.area());
        requireInsideRegion(views, used);
        break;
      case 1:
        if (lookupRecord(views.area(), views.keyIndex(), used, key, outputs) == FindResult::Found) {
          requireWholeRecord(views, used, record, lengths);
          requireKey(record, lengths, key, KeyMatch::Exact);
        }
        break;
      case 2: {
        const KeyMatch match = what & 8 ? KeyMatch::Prefix : KeyMatch::Exact;
        if (findRecord(views.area(), used, key, match, outputs) == FindResult::Found) {
          requireWholeRecord(views, used, record, lengths);
          requireKey(record, lengths, key, match);
        }
        break;
      }
      case 3:
        // The cursor stays from call to call, as a handle's does, while the
        // records move under it.
        if (const uint8_t* found = recordAtPosition(views.area(), used, cursor, static_cast<int32_t>(input.below(64)), lengths)) {
          requireWholeRecord(views, used, found, lengths);
        }
        break;
      default: fuzz::writeStrayBytes(input, views); break;
    }
  }
}

// A handle that is no channel's: its views are the harness's blocks, its
// sequence word the harness's, its locks of this process alone. Made once,
// for the fuzzer's whole run.
struct Reader {
  ChannelHandle handle;
  std::atomic<uint32_t> sequence{0};

  Reader() {
    handle.dataLock = NamedLock(platform::openProcessMutex());
    handle.readLock = NamedLock(platform::openProcessMutex());
    require(handle.dataLock.osHandle() != nullptr && handle.readLock.osHandle() != nullptr);
    handle.sequence = &sequence;
  }

  void show(Views& views) NO_THREAD_SAFETY_ANALYSIS {
    handle.area = views.area();
    handle.index = views.keyIndex();
    handle.keyCursor.store(handle.area, {});
    handle.valueCursor.store(handle.area, {});
  }
};

// The value of `key` as a read under the lock finds it in the bytes as they
// are, up to its first zero byte, as the caller's copy reads; empty when
// there is none.
std::string valueNow(Views& views, const std::string& key) {
  uint8_t* record = nullptr;
  RecordLengths lengths;
  const FindOutputs outputs{.address = &record, .lengths = &lengths};
  if (lookupRecord(views.area(), views.keyIndex(), readUsedArea(views.area()), key, outputs) != FindResult::Found) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(record + lengths.valueOffset()), lengths.value).c_str();
}

// What changes the bytes in the middle of a read, through the intervention
// points the read passes.
struct MidRead {
  Input& input;
  Views& views;
  std::atomic<uint32_t>& sequence;
  std::string key;
  std::vector<std::string> values;  // of `key` at each moment between changes
  bool everyChangeMarked = true;

  void change() {
    switch (input.byte() % 3) {
      case 0:  // a writer: the word odd for the span of its change
        sequence.fetch_add(1);
        fuzz::writeStrayBytes(input, views);
        sequence.fetch_add(1);
        break;
      case 1:  // a writer that dies inside its change: the word stays odd
        sequence.fetch_or(1);
        fuzz::writeStrayBytes(input, views);
        break;
      default:  // a stray write, which no reader can tell
        fuzz::writeStrayBytes(input, views);
        everyChangeMarked = false;
        break;
    }
    values.push_back(valueNow(views, key));
  }
};

MidRead* midRead = nullptr;

void* allocateMidRead(size_t bytes) {
  if (midRead != nullptr && !midRead->input.exhausted()) midRead->change();
  return std::malloc(bytes);
}

uint32_t tickMidRead() {
  if (midRead != nullptr && !midRead->input.exhausted()) midRead->change();
  return 0;
}

[[noreturn]] void faultCaught(const char*, const char*) { std::abort(); }

void readThroughAHandle(Input& input, Views& views, const std::vector<std::string>& keys) {
  static Reader* reader = new Reader;
  // A fault that the export guard catches is a finding too.
  intervention::messageBox = faultCaught;
  intervention::allocateCopy = allocateMidRead;
  intervention::tickSource = tickMidRead;
  ChannelHandle& handle = reader->handle;
  reader->show(views);
  for (int step = 0; step < 32 && !input.exhausted(); ++step) {
    const uint8_t what = input.byte();
    const int32_t position = static_cast<int32_t>(input.below(64)) - 1;
    MidRead during{input, views, reader->sequence, keys[input.byte() % keys.size()], {}};
    during.values.push_back(valueNow(views, during.key));
    // What the lock's keeper does after a writer died inside its change.
    reader->sequence.fetch_add(reader->sequence.load() & 1);
    // A pool with no block, so that the copy sets room aside from the heap.
    cleanupPool(handle, false);
    midRead = &during;
    switch (what % 7) {
      case 0: {
        const std::string value = valueOf(handle, during.key).text;
        if (during.everyChangeMarked) {
          bool seen = false;
          for (const std::string& then : during.values) seen = seen || then == value;
          require(seen);
        }
        break;
      }
      case 1: integerValueOf(handle, during.key); break;
      case 2: decimalValueOf(handle, during.key); break;
      case 3: millisecondsSinceStore(handle, during.key); break;
      case 4: pairExists(handle, during.key); break;
      case 5: keyAtPosition(handle, position); break;
      default: valueAtPosition(handle, position); break;
    }
    midRead = nullptr;
    if (what & 8) fuzz::writeStrayBytes(input, views);
  }
  cleanupPool(handle, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t mode = input.byte();
  const AreaFormat format = fuzz::formatPicked(mode, 4);
  const uint32_t regionSize = firstRecordOf(format) + input.below(2048);
  std::vector<std::string> keys;
  Views views{std::vector<uint8_t>(regionSize, 0),
              std::vector<uint8_t>(mode & 1 ? indexBytesFor(regionSize) : input.below(1200), 0), format};
  if (mode & 1) {
    fuzz::storeInputPairs(input, views, keys);
  } else {
    input.fill(views.region);
    input.fill(views.index);
  }
  for (int key = 0; key < 4; ++key) keys.push_back(input.text(20));
  if (mode & 2) readThroughAHandle(input, views, keys);
  else readStepByStep(input, views, keys);
  return 0;
}
