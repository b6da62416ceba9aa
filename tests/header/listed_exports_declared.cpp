// zelvik.h declares every export of the table (zelvik_exports.h) with an
// argument list of exactly the bytes that the table gives it, and on 32-bit
// Windows as __stdcall: the decorated name name@N of the .def and the import
// libraries states those bytes, and a caller pushes them. Checked at compile
// time; an export that zelvik.h declares but the table lacks is caught by
// declared_exports_listed.py.
#include <cstdint>
#include <type_traits>

#include "zelvik.h"
#include "zelvik_exports.h"

namespace {

// What one argument takes on the stack of a 32-bit stdcall call: a pointer
// 4 bytes, any other argument its size rounded up to whole 4-byte slots.
// Counted the same way on every target, so the native build checks the
// declarations that the DLL's callers see.
template <class Argument>
constexpr unsigned stackBytes() {
  return std::is_pointer_v<Argument> ? 4u : (static_cast<unsigned>(sizeof(Argument)) + 3u) / 4u * 4u;
}

// Defined only for a pointer to a ZELVIK_CALL function: on 32-bit Windows a
// declaration without __stdcall finds no definition and fails to build.
template <class Function>
struct StdcallArguments;

template <class Result, class... Arguments>
struct StdcallArguments<Result(ZELVIK_CALL*)(Arguments...)> {
  static constexpr unsigned bytes = (0u + ... + stackBytes<Arguments>());
};

#define ZELVIK_CHECK_DECLARATION(name, ordinal, argument_bytes)                     \
  static_assert(StdcallArguments<decltype(&::name)>::bytes == (argument_bytes),     \
                #name " is declared in zelvik.h with another argument list than the " \
                "export table's " #argument_bytes " bytes");
ZELVIK_EXPORT_TABLE(ZELVIK_CHECK_DECLARATION)
#undef ZELVIK_CHECK_DECLARATION

}  // namespace
