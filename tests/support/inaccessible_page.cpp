#include "support/inaccessible_page.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace zelvik::test {

uint8_t* inaccessiblePage() {
  static uint8_t* const page = [] {
#ifdef _WIN32
    void* reserved = VirtualAlloc(nullptr, kInaccessiblePageBytes, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* reserved = mmap(nullptr, kInaccessiblePageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) reserved = nullptr;
#endif
    if (reserved == nullptr) std::abort();
    return static_cast<uint8_t*>(reserved);
  }();
  return page;
}

}  // namespace zelvik::test
