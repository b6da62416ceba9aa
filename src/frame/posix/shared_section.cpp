// The process-shared section on POSIX: a SharedObject of the section kind
// whose name is the identity (device and inode) of the library file that
// this code was loaded from, as dladdr finds it. Every process that loaded
// that file shares it; a copy of the file is another inode and has its own;
// and like every SharedObject it vanishes with its last holder.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"
#include "frame/posix/shared_section.h"

namespace zelvik::platform {
namespace {

using posix::CreationLockWait;

// The process's hold on the section. Every member is constant-initialised,
// so the load hook may run before or after the library's other initialisers.
struct Section {
  std::mutex joining;  // taken by whoever joins or releases the section
  // True once nothing is left to do: the section was joined, refused for
  // good, or released. Written under `joining`.
  std::atomic<bool> settled{false};
  posix::SharedObject object;
  std::atomic<uint8_t*> memory{nullptr};
};

Section theSection;

// Joins the section; false when `wait` is dontWait and another process holds
// the creation lock of its name, which leaves the section to a later join.
// The caller holds `joining`.
bool join(Section& section, CreationLockWait wait) {
  Dl_info library;
  char objectName[posix::kObjectNameBytes];
  if (dladdr(reinterpret_cast<void*>(&processSharedSection), &library) == 0 || library.dli_fname == nullptr ||
      !posix::sectionObjectName(library.dli_fname, objectName)) {
    section.settled = true;
    return true;
  }
  const int error = posix::openSharedObject(objectName, kSharedSectionBytes, nullptr, &section.object,
                                            Backing::whole, wait);
  if (error == EWOULDBLOCK && wait == CreationLockWait::dontWait) return false;
  section.settled = true;
  if (error != 0) return true;
  // A section of another size belongs to another build's registry layout.
  uint8_t* memory = section.object.size == kSharedSectionBytes ? posix::mapSharedObject(section.object) : nullptr;
  if (memory == nullptr) posix::closeSharedObject(&section.object, wait);
  section.memory = memory;
  return true;
}

}  // namespace

uint8_t* processSharedSection() {
  Section& section = theSection;
  if (!section.settled) {
    const std::lock_guard<std::mutex> hold(section.joining);
    if (!section.settled) join(section, CreationLockWait::wait);
  }
  return section.memory;
}

void posix::joinProcessSharedSectionAtLoad() {
  Section& section = theSection;
  const std::lock_guard<std::mutex> hold(section.joining);
  if (!section.settled) join(section, CreationLockWait::dontWait);
}

void posix::releaseProcessSharedSection() {
  Section& section = theSection;
  // A thread still waiting to join holds `joining`; the end of the process
  // drops every hold all the same.
  const std::unique_lock<std::mutex> hold(section.joining, std::try_to_lock);
  if (!hold.owns_lock()) return;
  section.settled = true;
  if (section.memory.exchange(nullptr) != nullptr) closeSharedObject(&section.object, CreationLockWait::dontWait);
}

bool posix::sectionObjectName(const char* libraryFile, char* out) {
  struct stat file;
  if (stat(libraryFile, &file) != 0) return false;
  char identity[40];
  const int written = std::snprintf(identity, sizeof identity, "%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                                    static_cast<unsigned long long>(file.st_ino));
  return written > 0 && static_cast<size_t>(written) < sizeof identity &&
         formObjectName(ObjectKind::section, identity, out);
}

}  // namespace zelvik::platform
