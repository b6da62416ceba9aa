// A region of named shared memory, made through the platform seam like a
// channel's, holding the workload's pairs in the channel's record layout.
// The platform floors walk and copy these bytes so that they pay for the same
// pages, alignment and record sizes as the exports do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"
#include "support/benchmark_workload.h"

namespace zelvik::bench {

class RecordImage {
 public:
  // Lays out the first `pairs` pairs of `work` (all of them when it has
  // fewer) in a region of `regionBytes`.
  RecordImage(const Workload& work, size_t pairs, uint32_t regionBytes);
  ~RecordImage();
  RecordImage(const RecordImage&) = delete;
  RecordImage& operator=(const RecordImage&) = delete;

  uint8_t* base() const { return view_.data; }
  uint8_t* firstRecord() const;
  uint32_t usedBytes() const;
  uint32_t recordCount() const;

 private:
  platform::OsHandle mapping_ = nullptr;
  platform::MappedView view_;
};

// The pairs of the workload's shape that fill a region of `regionBytes`.
size_t pairsFilling(uint32_t regionBytes);

}  // namespace zelvik::bench
