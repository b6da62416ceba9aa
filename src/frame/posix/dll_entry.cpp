// The shared library's load and unload hooks, the POSIX counterparts of
// DllMain's process attach and detach.
#include "frame/attach.h"
#include "frame/posix/shared_object.h"
#include "frame/posix/shared_section.h"

namespace {

// Clears away what processes that died without closing left behind, then
// joins the process-shared section at load, as Windows maps the DLL's shared
// section with the image: a process that has the library loaded keeps the
// registry alive whether or not it has used it yet. None of it waits on
// another process: the sweep skips the names whose creation lock is held,
// and attach and the join leave to the first call that needs them what they
// cannot have at once, so that a process stopped while it opens or closes an
// object stalls no program's start.
__attribute__((constructor)) void onLoad() {
  zelvik::platform::posix::sweepUnheldObjects();
  zelvik::attachProcess();
  zelvik::platform::posix::joinProcessSharedSectionAtLoad();
}

// Runs at dlclose and, after the host's exit handlers, at process exit. Only
// the hold on the section is given up, as Windows drops the DLL's shared
// section with the image, and the fault handler, which lives in this code,
// is taken out; channel handles never closed stay as they are.
__attribute__((destructor)) void onUnload() {
  zelvik::detachProcess();
  zelvik::platform::posix::releaseProcessSharedSection();
}

}  // namespace
