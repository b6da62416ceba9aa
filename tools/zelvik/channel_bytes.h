// A channel's bytes reached in place, which no export hands out: its shared
// memory and its data lock opened by their names through the library's own
// platform layer, as every process that shares the channel opens them. The
// caller keeps the channel open through the library meanwhile, so that the
// memory cannot vanish under it.
#pragma once

#include <string_view>

#include "frame/named_lock.h"
#include "frame/platform.h"
#include "store/record_area.h"

namespace zelvik_tool {

class ChannelBytes {
 public:
  explicit ChannelBytes(std::string_view channel);
  ChannelBytes(const ChannelBytes&) = delete;
  ChannelBytes& operator=(const ChannelBytes&) = delete;
  ~ChannelBytes();

  // False when the platform refused the memory or the lock.
  explicit operator bool() const { return view_.data != nullptr && dataLock_.osHandle() != nullptr; }

  // Runs `work` on the record area while holding the channel's data lock,
  // as every process does that searches or changes it.
  template <typename Work>
  auto underDataLock(Work work) {
    zelvik::LockHold hold(dataLock_);
    return work(zelvik::RecordArea{view_.data, view_.size});
  }

 private:
  zelvik::platform::OsHandle mapping_ = nullptr;
  zelvik::platform::MappedView view_;
  zelvik::NamedLock dataLock_;
};

}  // namespace zelvik_tool
