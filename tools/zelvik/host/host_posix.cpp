/*
 * Implements the host services with the dynamic loader and terminal calls. The default library is
 * already linked in, so defaultLibrary loads nothing and only asks the loader which file it came
 * from. The two empty functions have nothing to switch on, as POSIX streams carry bytes unchanged.
 */
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/host.h"

namespace zelvik_tool::host {

void* openModule(const std::string& path, std::string& problem) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Read once into a variable, because dlerror clears the message as it returns it.
    const char* why = dlerror();
    problem = why ? why : "dlopen failed";
  }
  return module;
}

void* findExport(void* module, const char* name) { return dlsym(module, name); }

// On Linux the tool is linked with libzelvik.so, found through its rpath.
LoadedLibrary defaultLibrary() {
  LoadedLibrary library;
  library.exports = zelvik::linkedExports();
  Dl_info info{};
  // An address inside the library is enough for dladdr to name its file.
  const bool found = dladdr(reinterpret_cast<void*>(library.exports.cacheVersion), &info) != 0;
  library.path = found && info.dli_fname ? info.dli_fname : "libzelvik.so";
  // The loader's name may run through the rpath ("bin/../lib/..."): the
  // file itself reads better.
  if (char* resolved = realpath(library.path.c_str(), nullptr)) {
    library.path = resolved;
    // realpath, given no buffer, allocated this with malloc.
    free(resolved);
  }
  return library;
}

const char* defaultLibraryHelp() {
  return "The tool uses the libzelvik.so it was linked with (found beside it or in ../lib),\n"
         "or the library file given with --dll PATH. Each copy of the library file\n"
         "keeps a registry of open channels of its own; `zelvik channels` lists the\n"
         "channels of every copy all the same, from their shared memory.";
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

void useBinaryStreams() {}

bool outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

size_t terminalColumns() {
  winsize size{};
  if (!outputIsTerminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void prepareTerminal() {}

}  // namespace zelvik_tool::host
