// A channel's bytes reached in place, which no export hands out: its shared
// memory and its data lock opened by their names through the library's own
// platform layer, as every process that shares the channel opens them. The
// open holds the memory as any holder does. Memory that no process holds any
// more is made anew, empty, and vanishes again with this object: `check`
// keeps the channel open through the library meanwhile, `channels` takes
// such a channel, which went while it was listed, for an empty one.
#pragma once

#include <string>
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

  // False when the platform refused the memory or the lock; failure() then
  // says which and why.
  explicit operator bool() const { return view_.data != nullptr && dataLock_.osHandle() != nullptr; }

  struct Failure {
    const char* what = nullptr;  // "the shared memory", "the data lock"
    std::string why;             // the system's words ("permission denied")

    // "cannot reach the data lock of channel "jobs": too many open files"
    std::string sentence(std::string_view channel) const;
  };
  const Failure& failure() const { return failure_; }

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
  Failure failure_;
};

}  // namespace zelvik_tool
