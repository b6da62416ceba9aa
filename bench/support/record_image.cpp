/*
 * Builds the image once, in the constructor: it maps the region, writes the records back to back
 * behind the header, then stores the used bytes and record count there. The accessors read those
 * two words back from the mapping, so they report what the region holds at that moment.
 */
#include "support/record_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/format/record_header.h"
#include "support/process_id.h"
#include "util/little_endian.h"

namespace zelvik::bench {

namespace {
constexpr uint32_t kRecordBytes = kKeyBytes + kValueBytes + layout::kRecordOverhead;
}

// The division rounds down, so a partial record at the end is not counted.
size_t pairsFilling(uint32_t regionBytes) { return (regionBytes - layout::kPackedHeader) / kRecordBytes; }

RecordImage::RecordImage(const Workload& work, size_t pairs, uint32_t regionBytes) {
  static int images = 0;
  char name[96];
  // The process id separates concurrent processes, and the counter separates images within one.
  std::snprintf(name, sizeof name, "zelvik_bench_image_%lu_%d", currentProcessId(), images++);
  mapping_ = platform::openMapping(name, regionBytes);
  if (mapping_ != nullptr) view_ = platform::mapView(mapping_);
  if (view_.data == nullptr) {
    std::fprintf(stderr, "cannot map %u bytes for a record image\n", regionBytes);
    std::abort();
  }
  if (pairs > work.size()) pairs = work.size();
  uint8_t* at = view_.data + layout::kPackedHeader;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string& key = work.keys[i];
    const std::string& value = work.values[i];
    const auto k = static_cast<uint32_t>(key.size());
    const auto v = static_cast<uint32_t>(value.size());
    // The check words follow from the lengths: 16 and 32 give a product of 512 and a sum of 48.
    storeU32(at + layout::kCheckProduct, k * v);
    storeU32(at + layout::kCheckSum, k + v);
    storeU32(at + layout::kKeyLength, k);
    storeU32(at + layout::kValueLength, v);
    // layout::kKeyBytes is the key's offset within a record, not the workload's key size of the
    // same name.
    std::memcpy(at + layout::kKeyBytes, key.data(), k);
    std::memcpy(at + layout::kKeyBytes + k, value.data(), v);
    storeU32(at + layout::kKeyBytes + k + v, 0);
    at += k + v + layout::kRecordOverhead;
  }
  // Counted from the first record, so the header is excluded.
  storeU32(view_.data + layout::kUsedBytes, static_cast<uint32_t>(at - firstRecord()));
  storeU32(view_.data + layout::kRecordCount, static_cast<uint32_t>(pairs));
}

RecordImage::~RecordImage() {
  platform::unmapView(view_);
  platform::closeMapping(mapping_);
}

uint8_t* RecordImage::firstRecord() const { return view_.data + layout::kPackedHeader; }
uint32_t RecordImage::usedBytes() const { return loadU32(view_.data + layout::kUsedBytes); }
uint32_t RecordImage::recordCount() const { return loadU32(view_.data + layout::kRecordCount); }

}  // namespace zelvik::bench
