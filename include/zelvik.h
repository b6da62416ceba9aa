/* zelvik: small key/value stores of text ("channels") in named shared memory,
 * shared by any number of processes on one machine.
 *
 * Every export reports its status through its result and through a last
 * error: each channel handle has its own, and the process has one for calls
 * made with a null handle or with no handle at all. cacheError reads one and
 * clears it. Negative codes are failures; CACHE_ALREADY_OPEN comes with a
 * working handle.
 *
 * Caveats
 * - A pointer that is no live handle returned by cacheInitA/cacheInitW is not
 *   validated: passing one is the caller's mistake.
 */
#ifndef ZELVIK_H
#define ZELVIK_H

#include <stdint.h>

#if defined(_WIN32)
#  define ZELVIK_CALL __stdcall
#  define ZELVIK_EXPORT
#else
#  define ZELVIK_CALL
#  define ZELVIK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define CACHE_OK 0
#define CACHE_NO_FREE_SLOT (-1)   /* all 256 channel slots are in use */
#define CACHE_ALREADY_OPEN (-3)   /* the channel was open already; the handle works */
#define CACHE_NOT_FOUND (-5)      /* no such key, position or channel */
#define CACHE_BAD_ARGUMENT (-6)   /* null handle or text, bad position, bad name */
#define CACHE_ENUM_FAILED (-100)  /* a positional walk did not reach its position */

/* The channel handle: only the library looks inside. */
typedef struct zelvik_channel zelvik_channel;

/* Returns the last error of `channel`, or of the process when `channel` is
 * null, and sets it back to CACHE_OK. Takes no lock. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheError(zelvik_channel* channel);

/* The library's version number, 4035. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIK_H */
