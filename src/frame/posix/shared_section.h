// The POSIX side's hold on the process-shared section, for the shared
// library's load and unload hooks and for a look from outside.
#pragma once

#include <cstddef>

namespace zelvik::platform::posix {

// Joins the section at load, when that needs no wait: while another process
// holds the creation lock of the section's name (it is opening or closing
// the section, and it may be stopped), the join is left to the first call
// that needs the section, which waits as every export may. Either way the
// load goes on at once.
void joinProcessSharedSectionAtLoad();

// Gives up this process's hold on the section, so that the section goes
// once every process that loaded the library file has unloaded it. The
// memory stays mapped: at process exit other threads may still be inside the
// library. processSharedSection() is null from then on. Never waits: a hold
// that cannot be given up at once is left to the end of the process.
void releaseProcessSharedSection();

// Writes the object name of the section of the library file at `libraryFile`
// into `out` (kObjectNameBytes); false when the file cannot be looked at.
bool sectionObjectName(const char* libraryFile, char* out);

}  // namespace zelvik::platform::posix
