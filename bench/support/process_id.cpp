/*
 * Asks the operating system for the process id, through the Windows or POSIX call.
 */
#include "support/process_id.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelvik::bench {

unsigned long currentProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace zelvik::bench
