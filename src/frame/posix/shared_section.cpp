// The process-shared section on POSIX: a SharedObject of the section kind
// whose name is the identity (device and inode) of the library file that
// this code was loaded from, as dladdr finds it. Every process that loaded
// that file shares it; a copy of the file is another inode and has its own;
// and like every SharedObject it vanishes with its last holder.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"
#include "frame/posix/shared_section.h"

namespace zelvik::platform {
namespace {

struct Section {
  posix::SharedObject object;
  uint8_t* memory = nullptr;
};

bool identifyLibraryFile(char* identity, size_t identityBytes) {
  Dl_info library;
  if (dladdr(reinterpret_cast<void*>(&processSharedSection), &library) == 0 || library.dli_fname == nullptr) {
    return false;
  }
  struct stat file;
  if (stat(library.dli_fname, &file) != 0) return false;
  const int written = std::snprintf(identity, identityBytes, "%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                                    static_cast<unsigned long long>(file.st_ino));
  return written > 0 && static_cast<size_t>(written) < identityBytes;
}

Section openSection() {
  Section section;
  char identity[40];
  char objectName[posix::kObjectNameBytes];
  if (!identifyLibraryFile(identity, sizeof identity) ||
      !posix::formObjectName(posix::ObjectKind::section, identity, objectName) ||
      posix::openSharedObject(objectName, kSharedSectionBytes, nullptr, &section.object) != 0) {
    return section;
  }
  // A section of another size belongs to another build's registry layout.
  if (section.object.size == kSharedSectionBytes) section.memory = posix::mapSharedObject(section.object);
  if (section.memory == nullptr) posix::closeSharedObject(&section.object);
  return section;
}

Section& theSection() {
  static Section section = openSection();
  return section;
}

}  // namespace

uint8_t* processSharedSection() { return theSection().memory; }

void posix::releaseProcessSharedSection() {
  Section& section = theSection();
  if (section.memory == nullptr) return;
  section.memory = nullptr;
  closeSharedObject(&section.object);
}

}  // namespace zelvik::platform
