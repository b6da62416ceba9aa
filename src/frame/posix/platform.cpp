// The POSIX side of the platform seam: what the fault report needs to know
// about the machine, and the error box, which is a line on standard error.
// The other services live beside this file, one job each: clock.cpp,
// code_pages.cpp, fault_capture.cpp, fault_log.cpp, os_error.cpp, and
// mapping.cpp, mapping_presence.cpp, mutex.cpp and shared_section.cpp over
// the named objects of shared_object.cpp.
#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

// Copies `text` whole into `out`, or leaves `out` empty when it does not fit.
void copyWhole(const char* text, char* out, size_t outBytes) {
  const size_t length = std::strlen(text);
  if (length < outBytes) {
    std::memcpy(out, text, length + 1);
  } else if (outBytes > 0) {
    out[0] = '\0';
  }
}

// The start of the mapping that holds `address`, from /proc/self/maps.
bool findMappedRegion(uintptr_t address, uintptr_t* start) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  bool found = false;
  unsigned long low, high;
  while (!found && std::fscanf(maps, "%lx-%lx%*[^\n]", &low, &high) == 2) {
    found = address >= low && address < high;
    if (found) *start = low;
  }
  std::fclose(maps);
  return found;
}

// Windows' processor architecture and type codes, and the family, model and
// stepping as Windows reports them for x86 (level = family, revision =
// model << 8 | stepping).
void describeProcessor(SystemDescription* description) {
#if defined(__x86_64__)
  description->processorArchitecture = 9;  // PROCESSOR_ARCHITECTURE_AMD64
  description->processorType = 8664;       // PROCESSOR_AMD_X8664
#elif defined(__i386__)
  description->processorArchitecture = 0;  // PROCESSOR_ARCHITECTURE_INTEL
  description->processorType = 586;        // PROCESSOR_INTEL_PENTIUM
#elif defined(__aarch64__)
  description->processorArchitecture = 12;  // PROCESSOR_ARCHITECTURE_ARM64
#endif
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return;
  const unsigned baseFamily = (eax >> 8) & 0xF;
  const unsigned family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
  unsigned model = (eax >> 4) & 0xF;
  if (baseFamily == 0x6 || baseFamily == 0xF) model |= ((eax >> 16) & 0xF) << 4;
  description->processorLevel = family;
  description->processorRevision = (model << 8) | (eax & 0xF);
#endif
}

}  // namespace

size_t temporaryDirectory(char* out, size_t outBytes) {
  const char* variable = std::getenv("TMPDIR");
  const char* directory = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
  const size_t length = std::strlen(directory);
  const bool endsInSeparator = directory[length - 1] == '/';
  const size_t total = endsInSeparator ? length : length + 1;
  if (total >= outBytes) return 0;
  std::memcpy(out, directory, length);
  if (!endsInSeparator) out[length] = '/';
  out[total] = '\0';
  return total;
}

bool describeAddress(uintptr_t address, uintptr_t* allocationBase, char* moduleFile, size_t moduleFileBytes) {
  Dl_info module;
  if (dladdr(reinterpret_cast<void*>(address), &module) != 0 && module.dli_fname != nullptr &&
      module.dli_fname[0] != '\0') {
    *allocationBase = reinterpret_cast<uintptr_t>(module.dli_fbase);
    copyWhole(module.dli_fname, moduleFile, moduleFileBytes);
    return true;
  }
  if (!findMappedRegion(address, allocationBase)) return false;
  copyWhole("", moduleFile, moduleFileBytes);
  return true;
}

// The kernel's release numbers stand for the Windows version; its name and
// build text for the service pack.
SystemDescription describeSystem() {
  SystemDescription description;
  describeProcessor(&description);
  utsname system;
  if (uname(&system) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(system.release, "%u.%u.%u", &major, &minor, &build);
    description.osMajor = major;
    description.osMinor = minor;
    description.osBuild = build;
    std::snprintf(description.servicePack, sizeof description.servicePack, "%s %s", system.sysname,
                  system.version);
  }
  return description;
}

// One line, whatever line ends the text holds, written under the stream's
// lock so that lines of other threads do not cut into it.
void showErrorBox(const char* text, const char* caption) {
  flockfile(stderr);
  std::fputs(caption, stderr);
  std::fputs(": ", stderr);
  for (const char* at = text; *at != '\0'; ++at) putc_unlocked(*at == '\n' || *at == '\r' ? ' ' : *at, stderr);
  putc_unlocked('\n', stderr);
  funlockfile(stderr);
}

}  // namespace zelvik::platform
