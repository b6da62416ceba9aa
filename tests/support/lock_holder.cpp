// lock_holder: takes one of the library's locks the way the library takes it
// and keeps it until its standard input ends, for tests of what other
// processes do meanwhile. A test stops it (SIGSTOP) while it holds the lock,
// as Ctrl-Z or a debugger would stop a host, and lets it go on (SIGCONT).
//
//   lock_holder mutex NAME                 the named mutex NAME, as the
//                                          registry lock
//   lock_holder data-lock NAME             the data lock NAME of a channel, with
//                                          its sequence word where it has one
//   lock_holder creation mutex|mapping NAME  (POSIX) the creation lock of that
//                                          named object
//   lock_holder section LIBRARY            (POSIX) the creation lock of the
//                                          process-shared section of LIBRARY
//
// It prints "locked" once it holds the lock, and "released" when it has let
// go; a lock it cannot take ends it with status 1 and the reason. And for the
// tests that plant something where that section goes,
//
//   lock_holder section-path LIBRARY       (POSIX) prints the path of the
//                                          section's object and ends
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "frame/platform.h"

#ifndef _WIN32
#include "frame/posix/name_lock.h"
#include "frame/posix/object_directories.h"
#include "frame/posix/object_name.h"
#include "frame/posix/shared_section.h"
#endif

namespace {

namespace platform = zelvik::platform;

// Takes the lock; returns how to give it back, or nothing with `problem` set.
using Release = std::function<void()>;

Release takeMutex(const char* name, bool dataLock, std::string& problem) {
  platform::OsError error = 0;
  platform::OsHandle mutex = dataLock && platform::kChannelsAreOurOwn ? platform::openSequencedMutex(name, &error)
                                                                      : platform::openMutex(name, &error);
  if (mutex == nullptr) {
    problem = platform::describeOsError(error).text;
    return nullptr;
  }
  platform::lockMutex(mutex);
  return [mutex] {
    platform::unlockMutex(mutex);
    platform::closeMutex(mutex);
  };
}

#ifndef _WIN32
Release takeNameLock(const std::string& objectName, std::string& problem) {
  int lock = -1;
  if (const int error = zelvik::platform::posix::lockName(objectName.c_str(), &lock); error != 0) {
    problem = std::strerror(error);
    return nullptr;
  }
  return [lock, objectName] { zelvik::platform::posix::unlockName(lock, objectName.c_str(), false); };
}

Release takeCreationLock(const char* type, const char* name, std::string& problem) {
  using zelvik::platform::posix::ObjectKind;
  char objectName[zelvik::platform::posix::kObjectNameBytes];
  const ObjectKind kind = std::strcmp(type, "mutex") == 0 ? ObjectKind::mutex : ObjectKind::mapping;
  if (!zelvik::platform::posix::formObjectName(kind, name, objectName)) {
    problem = "no object can have that name";
    return nullptr;
  }
  return takeNameLock(objectName, problem);
}

Release takeSectionLock(const char* library, std::string& problem) {
  char objectName[zelvik::platform::posix::kObjectNameBytes];
  if (!zelvik::platform::posix::sectionObjectName(library, objectName)) {
    problem = "cannot look at the library file";
    return nullptr;
  }
  return takeNameLock(objectName, problem);
}
#endif

Release take(int argc, char** argv, std::string& problem) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "mutex" && argc == 3) return takeMutex(argv[2], false, problem);
  if (what == "data-lock" && argc == 3) return takeMutex(argv[2], true, problem);
#ifndef _WIN32
  if (what == "creation" && argc == 4) return takeCreationLock(argv[2], argv[3], problem);
  if (what == "section" && argc == 3) return takeSectionLock(argv[2], problem);
#endif
  problem = "usage: lock_holder mutex NAME | data-lock NAME | creation mutex|mapping NAME | section LIBRARY";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (argc == 3 && std::strcmp(argv[1], "section-path") == 0) {
    char objectName[zelvik::platform::posix::kObjectNameBytes];
    const zelvik::platform::posix::ObjectDirectories& directories = zelvik::platform::posix::objectDirectories();
    if (directories.objects < 0 || !zelvik::platform::posix::sectionObjectName(argv[2], objectName)) return 1;
    std::printf("%s/%s\n", directories.objectsPath, objectName);
    return 0;
  }
#endif
  std::string problem;
  const Release release = take(argc, argv, problem);
  if (!release) {
    std::fprintf(stderr, "lock_holder: %s\n", problem.c_str());
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  release();
  std::puts("released");
  return 0;
}
