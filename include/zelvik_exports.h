/* zelvik_exports.h: every export of the library, in one table.
 *
 * ZELVIK_EXPORT_TABLE(X) expands X(name, ordinal, argument_bytes) once for
 * each export, in ordinal order:
 *   name            the function as zelvik.h declares it and the library
 *                   exports it, undecorated;
 *   ordinal         its ordinal in zelvik.dll, which never changes once given:
 *                   the first 38 are ranked by name in byte order (capitals
 *                   first), counted from 1; those added later follow from 39
 *                   in the order they were added;
 *   argument_bytes  the bytes of arguments that a 32-bit __stdcall caller
 *                   pushes, which the decorated import symbol states
 *                   (cacheSetA@12).
 * The build writes zelvik.def from this table (the DLL's export table and its
 * import libraries), zelvik.hpp fills its Exports table from it, and the
 * tests check zelvik.h against it. Programs already built rely on every name,
 * ordinal and decoration here.
 *
 * ZELVIK_EXPORT_ROWS(X, arg) is the table itself, for a list that picks rows:
 * it expands X(arg, name, ordinal, argument_bytes, layer), where `layer` is
 * cpp_layer for the exports that zelvik.hpp calls and c_only for those that
 * only zelvik.h offers (the UTF-16 forms and the debug flag).
 */
#ifndef ZELVIK_EXPORTS_H
#define ZELVIK_EXPORTS_H

#define ZELVIK_EXPORT_ROWS(X, arg)                  \
  X(arg, UnixTime,             1,  0, cpp_layer)  \
  X(arg, cacheCRC32A,          2,  4, cpp_layer)  \
  X(arg, cacheCRC32W,          3,  4, c_only)     \
  X(arg, cacheChannelByPosA,   4,  4, cpp_layer)  \
  X(arg, cacheChannelByPosW,   5,  4, c_only)     \
  X(arg, cacheChannelCount,    6,  0, cpp_layer)  \
  X(arg, cacheChannelRemoveA,  7,  4, cpp_layer)  \
  X(arg, cacheChannelRemoveW,  8,  4, c_only)     \
  X(arg, cacheCleanup,         9,  4, cpp_layer)  \
  X(arg, cacheClose,          10,  4, cpp_layer)  \
  X(arg, cacheCount,          11,  4, cpp_layer)  \
  X(arg, cacheDebugEnable,    12,  8, c_only)     \
  X(arg, cacheDeleteA,        13,  8, cpp_layer)  \
  X(arg, cacheDeleteW,        14,  8, c_only)     \
  X(arg, cacheError,          15,  4, cpp_layer)  \
  X(arg, cacheExistsA,        16,  8, cpp_layer)  \
  X(arg, cacheExistsW,        17,  8, c_only)     \
  X(arg, cacheGetA,           18,  8, cpp_layer)  \
  X(arg, cacheGetDoubleA,     19,  8, cpp_layer)  \
  X(arg, cacheGetDoubleW,     20,  8, c_only)     \
  X(arg, cacheGetIntA,        21,  8, cpp_layer)  \
  X(arg, cacheGetIntW,        22,  8, c_only)     \
  X(arg, cacheGetW,           23,  8, c_only)     \
  X(arg, cacheHashOnceA,      24,  4, cpp_layer)  \
  X(arg, cacheHashOnceW,      25,  4, c_only)     \
  X(arg, cacheInitA,          26,  8, cpp_layer)  \
  X(arg, cacheInitW,          27,  8, c_only)     \
  X(arg, cacheKeyA,           28,  8, cpp_layer)  \
  X(arg, cacheKeyW,           29,  8, c_only)     \
  X(arg, cacheLastUpdateA,    30,  8, cpp_layer)  \
  X(arg, cacheLastUpdateW,    31,  8, c_only)     \
  X(arg, cacheSetA,           32, 12, cpp_layer)  \
  X(arg, cacheSetW,           33, 12, c_only)     \
  X(arg, cacheValueA,         34,  8, cpp_layer)  \
  X(arg, cacheValueW,         35,  8, c_only)     \
  X(arg, cacheVersion,        36,  0, cpp_layer)  \
  X(arg, cacheWipeA,          37,  8, cpp_layer)  \
  X(arg, cacheWipeW,          38,  8, c_only)     \
  X(arg, cacheIncrementA,     39, 20, cpp_layer)  \
  X(arg, cacheIncrementW,     40, 20, c_only)     \
  X(arg, cacheCompareSetA,    41, 16, cpp_layer)  \
  X(arg, cacheCompareSetW,    42, 16, c_only)

#define ZELVIK_EXPORT_TABLE(X) ZELVIK_EXPORT_ROWS(ZELVIK_EXPORT_TABLE_ROW, X)
#define ZELVIK_EXPORT_TABLE_ROW(X, name, ordinal, argument_bytes, layer) X(name, ordinal, argument_bytes)

#endif /* ZELVIK_EXPORTS_H */
