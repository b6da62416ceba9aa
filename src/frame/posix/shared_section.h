// The POSIX side's hold on the process-shared section, for the shared
// library's unload hook.
#pragma once

namespace zelvik::platform::posix {

// Gives up this process's hold on the section, so that the section goes
// once every process that loaded the library file has unloaded it. The
// memory stays mapped: at process exit other threads may still be inside the
// library. processSharedSection() is null from then on.
void releaseProcessSharedSection();

}  // namespace zelvik::platform::posix
