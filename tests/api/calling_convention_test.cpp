// Every export of the DLL removes exactly its own argument bytes from the
// stack, as stdcall callers (Visual Basic, Delphi, MSVC hosts) rely on.
// Each export of the table is called through a bare pointer with all-zero
// arguments, which every export refuses harmlessly (a null handle or text),
// and the stack pointer is compared before and after.
#include <gtest/gtest.h>

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>

#include <type_traits>

#include "support/library.h"
#include "zelvik_exports.h"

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

// Whether an export gives a double, which comes back on the x87 stack.
template <class Result, class... Arguments>
constexpr bool returnsDouble(Result(ZELVIK_CALL*)(Arguments...)) {
  return std::is_same_v<Result, double>;
}

TEST(CallingConvention, EveryExportRemovesItsArgumentBytes) {
  struct Export {
    const char* name;
    uint32_t argumentBytes;
    bool returnsDouble;
  };
  const Export exports[] = {
#define ZELVIK_TEST_EXPORT(name, ordinal, argument_bytes) {#name, argument_bytes, returnsDouble(&::name)},
      ZELVIK_EXPORT_TABLE(ZELVIK_TEST_EXPORT)
#undef ZELVIK_TEST_EXPORT
  };
  ASSERT_EQ(std::size(exports), 42u);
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
