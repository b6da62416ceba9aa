/*
 * Probes the registry's locks one after another and, given a channel, those of its memory,
 * journal, data lock and read lock, and keeps the ones found held elsewhere, each with a phrase
 * that describeHeldLock completes. The probes are separate, so a lock may change hands between
 * them and the result is no picture of a single moment.
 */
#include "inspect/held_locks.h"

#include "channels/object_names.h"
#include "frame/attach.h"
#include "host/host.h"
#include "output/messages.h"

namespace zelvik_tool {
namespace {

namespace platform = zelvik::platform;
using platform::LockHolding;
using platform::ObjectType;

class Finder {
 public:
  void add(std::string what, const LockHolding& holding) {
    if (holding.state != platform::LockState::held) return;
    // The ids can be compared only when the holder is known. A held lock with an unknown holder
    // stays in the list, even though it may be this process's own.
    if (holding.holderKnown && holding.process == host::processId()) return;
    found_.push_back({std::move(what), holding});
  }

  // A named mutex: the lock itself, and the creation lock of its object.
  void addMutex(const std::string& what, const char* name) {
    // Opening the mutex and taking it are separate waits, so one name can give two entries.
    add("the lock for opening and closing " + what, platform::probeCreationLock(ObjectType::mutex, name));
    add(what, platform::probeMutex(name));
  }

  // Moves the list out, so it can be called only on a finder that is given up, as heldLocks does
  // with std::move.
  std::vector<HeldLock> found() && { return std::move(found_); }

 private:
  std::vector<HeldLock> found_;
};

}  // namespace

std::vector<HeldLock> heldLocks(const std::string& libraryFile, std::string_view channel) {
  Finder finder;
  finder.add("the lock for opening and closing the registry of " + libraryFile,
             platform::probeSectionCreationLock(libraryFile.c_str()));
  finder.addMutex("the registry lock", zelvik::kRegistryLockName);
  if (!channel.empty()) {
    const std::string ofChannel = " of channel " + inQuotes(channel);
    finder.add("the lock for opening and closing the memory" + ofChannel,
               platform::probeCreationLock(ObjectType::mapping, zelvik::mappingName(channel).text));
    finder.add("the lock for opening and closing the journal" + ofChannel,
               platform::probeCreationLock(ObjectType::mapping, zelvik::journalName(channel).text));
    finder.addMutex("the data lock" + ofChannel, zelvik::dataLockName(channel).text);
    finder.addMutex("the read lock" + ofChannel, zelvik::readLockName(channel).text);
  }
  return std::move(finder).found();
}

std::string describeHeldLock(const HeldLock& lock) {
  const LockHolding& holding = lock.holding;
  if (!holding.holderKnown) return lock.what + " is held (the system does not say by which process)";
  std::string text = lock.what + " is held by process " + std::to_string(holding.process);
  // The thread is named only where it adds something: process 4242 with thread 4242, or with
  // thread 0, gets no thread in the text.
  if (holding.thread != 0 && holding.thread != holding.process)
    text += " (thread " + std::to_string(holding.thread) + ")";
  if (holding.stopped) text += ", which is stopped";
  return text;
}

}  // namespace zelvik_tool
