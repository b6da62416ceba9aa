// Every export of the DLL removes exactly its own argument bytes from the
// stack, as stdcall callers (Visual Basic, Delphi, MSVC hosts) rely on.
// Each is called through a bare pointer with all-zero arguments, which every
// export refuses harmlessly (a null handle or text), and the stack pointer is
// compared before and after.
#include <gtest/gtest.h>

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>

#include "support/library.h"

namespace zelvik::test {
namespace {

// Pushes `argumentBytes` zero bytes, calls `function` and returns how many
// bytes it left on the stack. `popsDouble` discards a floating-point result,
// which comes back on the x87 stack.
uint32_t bytesLeftOnTheStack(void* function, uint32_t argumentBytes, bool popsDouble) {
  uint32_t left = 0;
  uint32_t words = argumentBytes / 4;
  // esi and edi keep their values across a stdcall call; the rest may not.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl $0\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%edi\n\t"
      "testl %%ebx, %%ebx\n\t"
      "jz 3f\n\t"
      "fstp %%st(0)\n\t"
      "3:\n\t"
      "movl %%esi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(left), "+c"(words)
      : "D"(function), "b"(popsDouble ? 1 : 0)
      : "edx", "esi", "memory", "cc");
  return left;
}

TEST(CallingConvention, EveryExportRemovesItsArgumentBytes) {
  struct Export {
    const char* name;
    uint32_t argumentBytes;
    bool returnsDouble;
  };
  const Export exports[] = {
      {"UnixTime", 0, false},           {"cacheCRC32A", 4, false},       {"cacheCRC32W", 4, false},
      {"cacheChannelByPosA", 4, false}, {"cacheChannelByPosW", 4, false}, {"cacheChannelCount", 0, false},
      {"cacheChannelRemoveA", 4, false}, {"cacheChannelRemoveW", 4, false}, {"cacheCleanup", 4, false},
      {"cacheClose", 4, false},         {"cacheCount", 4, false},        {"cacheDebugEnable", 8, false},
      {"cacheDeleteA", 8, false},       {"cacheDeleteW", 8, false},      {"cacheError", 4, false},
      {"cacheExistsA", 8, false},       {"cacheExistsW", 8, false},      {"cacheGetA", 8, false},
      {"cacheGetDoubleA", 8, true},     {"cacheGetDoubleW", 8, true},    {"cacheGetIntA", 8, false},
      {"cacheGetIntW", 8, false},       {"cacheGetW", 8, false},         {"cacheHashOnceA", 4, false},
      {"cacheHashOnceW", 4, false},     {"cacheInitA", 8, false},        {"cacheInitW", 8, false},
      {"cacheKeyA", 8, false},          {"cacheKeyW", 8, false},         {"cacheLastUpdateA", 8, false},
      {"cacheLastUpdateW", 8, false},   {"cacheSetA", 12, false},        {"cacheSetW", 12, false},
      {"cacheValueA", 8, false},        {"cacheValueW", 8, false},       {"cacheVersion", 0, false},
      {"cacheWipeA", 8, false},         {"cacheWipeW", 8, false},
  };
  ASSERT_EQ(std::size(exports), 38u);
  const auto module = static_cast<HMODULE>(lib().module);
  for (const Export& e : exports) {
    void* function = reinterpret_cast<void*>(GetProcAddress(module, e.name));
    ASSERT_NE(function, nullptr) << e.name;
    EXPECT_EQ(bytesLeftOnTheStack(function, e.argumentBytes, e.returnsDouble), 0u) << e.name;
  }
}

}  // namespace
}  // namespace zelvik::test
#endif
