// A channel's bytes reached in place, which no export hands out: its shared
// memory, its journal and its data lock opened by their names through the
// library's own platform layer, as every process that shares the channel
// opens them. The open holds the memory as any holder does. Memory that no
// process holds any more is made anew, empty, and vanishes again with this
// object: `check` keeps the channel open through the library meanwhile,
// `channels` takes such a channel, which went while it was listed, for an
// empty one. The data lock settles the journal as the library's own does: a
// change that a writer which died holding the lock had begun is completed
// before the bytes are looked at. Opening and closing them are watched steps
// (wait_limit.h), as they wait for the objects' creation locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/named_lock.h"
#include "frame/platform.h"
#include "store/journal.h"
#include "store/record_area.h"
#include "wait_limit.h"

namespace zelvik_tool {

class ChannelBytes {
 public:
  explicit ChannelBytes(std::string_view channel);
  ChannelBytes(const ChannelBytes&) = delete;
  ChannelBytes& operator=(const ChannelBytes&) = delete;
  ~ChannelBytes();

  // False when the platform refused the memory, the journal or the lock;
  // failure() then says which and why.
  explicit operator bool() const { return failure_.what == nullptr; }

  struct Failure {
    const char* what = nullptr;  // "the shared memory", "the journal", "the data lock"
    std::string why;             // the system's words ("permission denied")

    // "cannot reach the data lock of channel "jobs": too many open files"
    std::string sentence(std::string_view channel) const;
  };
  const Failure& failure() const { return failure_; }

  // Runs `work` on the record area while holding the channel's data lock,
  // as every process does that searches or changes it, and returns what it
  // returned; nothing when the wait for the lock failed.
  // The wait for the lock is a watched step (wait_limit.h); the work is not.
  template <typename Work>
  auto underDataLock(Work work) -> std::optional<decltype(work(zelvik::RecordArea{}))> {
    WatchedStep waiting;
    zelvik::LockHold hold(dataLock_);
    waiting.end();
    if (!hold.held()) return std::nullopt;
    return work(zelvik::RecordArea{view_.data, view_.size});
  }

 private:
  static void settleJournal(void* context, zelvik::LockEvent event);

  zelvik::platform::OsHandle mapping_ = nullptr;
  zelvik::platform::MappedView view_;
  zelvik::platform::OsHandle journalMapping_ = nullptr;
  zelvik::platform::MappedView journal_;
  zelvik::NamedLock dataLock_;
  Failure failure_;
};

}  // namespace zelvik_tool
