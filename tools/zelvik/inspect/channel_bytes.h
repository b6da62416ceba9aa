// A channel's bytes reached in place, which no export hands out: its objects
// opened by their names through the library's own channel layer, as every
// process that shares the channel opens them, into a handle that is never
// registered. The open holds the memory as any holder does. Memory that no
// process holds any more is made anew, empty, and vanishes again with this
// object: `check` keeps the channel open through the library meanwhile,
// `channels` takes such a channel, which went while it was listed, for an
// empty one. The data lock puts right what a writer which died holding it
// left, as the library's own does, before the bytes are looked at. Opening
// and closing them are watched steps (wait_limit.h), as they wait for the
// objects' creation locks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channels/change_journal.h"
#include "channels/channel_handle.h"
#include "inspect/wait_limit.h"
#include "store/changes/sequence_word.h"

namespace zelvik_tool {

// What work under the data lock is given: the area, the index of its keys
// (none on Windows), and for work that changes the area the journal it
// changes it through, its memory set aside as far as the records reach (none
// when the system refused that memory, and for work that only looks).
struct ChannelView {
  zelvik::RecordArea area;
  zelvik::KeyIndex index;
  zelvik::Journal journal;
};

class ChannelBytes {
 public:
  explicit ChannelBytes(std::string_view channel);
  ChannelBytes(const ChannelBytes&) = delete;
  ChannelBytes& operator=(const ChannelBytes&) = delete;
  ~ChannelBytes();

  // False when the platform refused the memory, the journal, the index or a
  // lock; failure() then says which and why.
  explicit operator bool() const { return failure_.what == nullptr; }

  struct Failure {
    const char* what = nullptr;  // "the shared memory", "the journal", "the data lock", ...
    std::string why;             // the system's words ("permission denied")

    // "cannot reach the data lock of channel "jobs": too many open files"
    std::string sentence(std::string_view channel) const;
  };
  const Failure& failure() const { return failure_; }

  // Runs `work` on the channel's view while holding the channel's data lock,
  // as every process does that searches or changes it, and returns what it
  // returned; nothing when the wait for the lock failed. `work` only looks.
  // The wait for the lock is a watched step (wait_limit.h); the work is not.
  template <typename Work>
  auto underDataLock(Work work) -> std::optional<decltype(work(ChannelView{}))> {
    WatchedStep waiting;
    zelvik::LockHold hold(handle_->dataLock);
    waiting.end();
    if (!hold.held()) return std::nullopt;
    return work(ChannelView{handle_->area, handle_->index, {}});
  }

  // The same for work that changes the bytes: readers that take no lock see
  // the change as one, as they see a writer's.
  template <typename Work>
  auto changeUnderDataLock(Work work) -> std::optional<decltype(work(ChannelView{}))> {
    return underDataLock([this, &work](ChannelView view) NO_THREAD_SAFETY_ANALYSIS {
      if (zelvik::journalCanTake(*handle_, zelvik::readUsedArea(handle_->area).end)) view.journal = handle_->journal;
      zelvik::sequence::open(handle_->sequence);
      auto result = work(view);
      zelvik::sequence::close(handle_->sequence);
      return result;
    });
  }

 private:
  std::unique_ptr<zelvik::ChannelHandle> handle_;
  Failure failure_;
};

}  // namespace zelvik_tool
