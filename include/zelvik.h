/* zelvik: small key/value stores of text ("channels") in named shared memory,
 * shared by any number of processes on one machine.
 *
 * Every export reports its status through its result and through a last
 * error: each channel handle has its own, and the process has one for calls
 * made with a null handle or with no handle at all. cacheError reads one and
 * clears it. Negative codes are failures; CACHE_ALREADY_OPEN comes with a
 * working handle.
 *
 * Strings: a text result is never NULL (failures give the empty text) and
 * is never freed by the caller. Copies out of a channel belong to the handle
 * until cacheCleanup or cacheClose on it; a channel name lives in a
 * per-process buffer and a digest in a per-thread one, each overwritten by
 * the next call of the same export.
 *
 * Threads: every export may be called from any thread; the calls on one
 * channel are serialised by its data lock, shared by all processes. The last
 * errors and the per-process buffers are shared by the threads of a process
 * without a lock: read a status at once, and give each thread its own handle.
 *
 * Caveats
 * - A channel lives only while some process holds it open: when the last
 *   handle on it closes, in every process, its memory and pairs are gone.
 * - The registry of open channels belongs to one library file: processes that
 *   loaded another copy of zelvik.dll (or libzelvik.so) see other channels in
 *   cacheChannelCount and cacheChannelByPosA. Channel data is shared by name.
 * - A process that ends without cacheClose (killed, say) leaves its
 *   registrations behind, and nothing takes them away: other processes go
 *   on counting the channel until cacheChannelRemoveA (the tool's `zelvik
 *   remove CHANNEL`) drops it.
 * - The exports wait for a lock without a time limit: a process stopped
 *   while it holds a channel's data lock or the registry lock (a signal, a
 *   debugger) keeps every other caller waiting until it goes on or ends.
 *   Loading the library never waits on another process.
 * - On Windows the memory of channel "X_mutex" has the name of channel X's
 *   data lock ("zelvik_X_mutex_assoc"), and mutexes and memory share one
 *   namespace: whichever of the two channels opens first keeps the other
 *   from opening (CACHE_SYSTEM_ERROR). Avoid names that end in "_mutex".
 * - Lookups walk the pairs in order: a channel is meant for hundreds of
 *   pairs, not millions. Its size (2 to 20 MiB) is fixed by its creator.
 * - A pointer that is no live handle returned by cacheInitA/cacheInitW is not
 *   validated: passing one is the caller's mistake.
 * - A process killed in the middle of a change leaves the change to the next
 *   process that takes the channel's data lock, which completes it from the
 *   channel's journal before its own call goes on: every pair stays whole,
 *   the changed one old or new, and no call waits on a dead process.
 * - On Linux, channels and locks are files of the user in /dev/shm (mode
 *   0600). What processes that all died without closing leave there is
 *   cleared by the next open of the name or the next load of the library.
 *   A process of the same user can write them too: one that truncates a
 *   channel's file kills the processes that have the channel open with
 *   SIGBUS at their next read of it (the exports under the fault guard
 *   report a fault instead). The library itself never shrinks one.
 *   A child made with fork() must not use its parent's handles: it opens
 *   channels of its own.
 *
 * Fault reports
 * cacheSetA, cacheCount, cacheKeyA, cacheValueA and cacheKeyW run under a
 * fault guard: a processor fault inside one of them (a bad handle, a damaged
 * channel) appends a report to the fault log in the temporary directory
 * ("zelvik.elog" on Windows; on POSIX "zelvik.<uid>.elog", the user's own
 * file with mode 0600), shows a message box ("ZELVIK exception occured,
 * check <that file name>", or "ZELVIK unhandled exception" when the log
 * cannot be opened, or is not a plain file of the user's own, and the report
 * then goes to standard error on POSIX; the box is one line on standard
 * error on POSIX) and makes the export return its failure result.
 * The box is modal: the export returns when it is dismissed. The locks the
 * export held are released first; no last error changes. A fault anywhere
 * else, or on a thread outside these exports, reaches the host's own crash
 * handling unchanged. A change of the pairs that a fault cut short is either
 * completed from the channel's journal before the lock is released, or was
 * cut before it had written anything into the channel: every pair is whole,
 * the changed one old or new.
 */
#ifndef ZELVIK_H
#define ZELVIK_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t: the UTF-16 unit of the W forms */
#endif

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
#define CACHE_SYSTEM_ERROR (-7)   /* the platform refused a kernel object (shared memory, journal or lock) or a lock's wait failed */
#define CACHE_CHANNEL_FULL (-8)   /* the pair does not fit into the channel; nothing was changed */
#define CACHE_OUT_OF_MEMORY (-9)  /* the process heap could not supply a copy or a handle */
#define CACHE_CHANNEL_DAMAGED (-10) /* the channel's records are damaged (a stray write into its memory): its header words cannot be true, or its records end short of them; the answer is unknown and nothing was changed */
#define CACHE_NOT_A_NUMBER (-11)  /* the value is no signed 64-bit decimal integer; nothing was changed */
#define CACHE_OUT_OF_RANGE (-12)  /* the sum lies outside the signed 64-bit range; nothing was changed */
#define CACHE_CONFLICT (-13)      /* the value was not the one expected; nothing was changed */
#define CACHE_ENUM_FAILED (-100)  /* a positional walk did not reach its position (kept for callers that test for it; a walk that ends short now reports CACHE_CHANNEL_DAMAGED) */

/* The channel handle: only the library looks inside. */
typedef struct zelvik_channel zelvik_channel;

/* Returns the last error of `channel`, or of the process when `channel` is
 * null, and sets it back to CACHE_OK. Takes no lock. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheError(zelvik_channel* channel);

/* The library's version number, 4035. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheVersion(void);

/* Channels */

/* Opens the channel `name` (1 to 63 bytes), creating its shared memory of
 * `megabytes` MiB (clamped to 2..20) when no process holds it open. Reports in
 * the process's last error: CACHE_OK for a new name, CACHE_ALREADY_OPEN when
 * the name was registered already (the handle works all the same). Returns
 * null with CACHE_BAD_ARGUMENT (null, empty or too long a name),
 * CACHE_NO_FREE_SLOT, CACHE_SYSTEM_ERROR or CACHE_OUT_OF_MEMORY. */
ZELVIK_EXPORT zelvik_channel* ZELVIK_CALL cacheInitA(const char* name, int32_t megabytes);

/* Frees every string received through `channel`, gives back its registration
 * and destroys the handle. Returns CACHE_OK, or CACHE_BAD_ARGUMENT (also in
 * the process's last error) for a null handle. Call it once, when no other
 * call on the handle is running. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheClose(zelvik_channel* channel);

/* Frees every string received through `channel` so far; the handle stays
 * usable. Returns CACHE_OK, CACHE_BAD_ARGUMENT for a null handle, or
 * CACHE_SYSTEM_ERROR (also in the handle's last error), freeing nothing, when
 * the channel's read lock cannot be had. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCleanup(zelvik_channel* channel);

/* Pairs. Keys, prefixes and values are NUL-terminated byte strings, stored
 * and compared byte for byte; an empty text is a valid key or value. A null
 * handle sets the process's last error to CACHE_BAD_ARGUMENT and gives the
 * failure result; a null text sets the handle's. Every call holds the
 * channel's data lock, shared by all processes, while it works; when that
 * lock cannot be had (the system says its wait failed), the call changes
 * nothing and gives its failure result with CACHE_SYSTEM_ERROR in the
 * handle's last error.
 * A channel whose bytes were damaged by a stray write is never answered as
 * if it were whole: where a search or a walk stops short of the end that the
 * channel's header words give, or those words cannot be true of its memory
 * (a used size below 0 or past the memory, a count below 0, above what the
 * used size can hold, or 0 over records), a key that was not found gives
 * CACHE_CHANNEL_DAMAGED instead of CACHE_NOT_FOUND, and no change is made.
 * A pair found before the damage still reads. */

/* Replaces the pair of `key` in place (keeping its position) or appends it,
 * stamped with the tick count. Returns CACHE_OK (the handle's last error left
 * as it was), CACHE_BAD_ARGUMENT, or, also in the handle's last error and with
 * nothing changed, CACHE_CHANNEL_FULL when the pair does not fit,
 * CACHE_CHANNEL_DAMAGED when a new key would land behind damaged records
 * (`zelvik check --repair` cuts the channel back to its whole records) and
 * CACHE_SYSTEM_ERROR when the lock cannot be had or the system cannot supply
 * the memory of the channel's journal that the change needs. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheSetA(zelvik_channel* channel, const char* key, const char* value);

/* A copy of the value of `key`, owned by the handle until cacheCleanup or
 * cacheClose: never free it. Last error CACHE_OK; on failure the empty text
 * (never null) with CACHE_NOT_FOUND, CACHE_CHANNEL_DAMAGED, CACHE_BAD_ARGUMENT
 * or CACHE_OUT_OF_MEMORY. */
ZELVIK_EXPORT const char* ZELVIK_CALL cacheGetA(zelvik_channel* channel, const char* key);

/* The value read as a decimal integer as atoi reads it, saturating at the
 * int32 limits; 0 on failure. Last error CACHE_OK, CACHE_NOT_FOUND or
 * CACHE_CHANNEL_DAMAGED. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheGetIntA(zelvik_channel* channel, const char* key);

/* The value read as a decimal number, a comma counting as the decimal point
 * ("1,5" is 1.5), whatever locale the host has set; 0.0 on failure. The
 * stored value is not changed. Last error CACHE_OK, CACHE_NOT_FOUND or
 * CACHE_CHANNEL_DAMAGED. */
ZELVIK_EXPORT double ZELVIK_CALL cacheGetDoubleA(zelvik_channel* channel, const char* key);

/* Milliseconds since the pair was last stored (an unsigned count modulo
 * 2^32 in an int32); 0 on failure. Last error CACHE_OK, CACHE_NOT_FOUND or
 * CACHE_CHANNEL_DAMAGED. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheLastUpdateA(zelvik_channel* channel, const char* key);

/* Removes the pair; later pairs move down one position. Returns and leaves
 * in the handle's last error CACHE_OK, CACHE_NOT_FOUND or
 * CACHE_CHANNEL_DAMAGED (nothing removed). */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDeleteA(zelvik_channel* channel, const char* key);

/* Removes every pair whose key begins with `prefix` (all of them for the
 * empty prefix) and returns how many; last error CACHE_OK. A damaged channel
 * (its records do not lead exactly to the end its header words give) gives
 * CACHE_CHANNEL_DAMAGED, also in the last error, and nothing is removed. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheWipeA(zelvik_channel* channel, const char* prefix);

/* 1 when `key` is stored, else 0; the handle's last error is left alone,
 * except that a 0 from a damaged channel (the key may lie behind the damage)
 * sets it to CACHE_CHANNEL_DAMAGED. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheExistsA(zelvik_channel* channel, const char* key);

/* Atomic updates: each reads the value and stores the new one under one hold
 * of the data lock, as one change that a process killed at any instant
 * leaves made or not made, never half made; no change of another process
 * or thread comes between the reading and the store. */

/* Adds `delta` to the value of `key` read as a signed 64-bit decimal integer
 * (an optional - or + and digits, nothing else: no blank, no point, no 0x),
 * stores the sum in its shortest decimal form and writes it to `*result`
 * when `result` is not null. A missing key counts as 0 and is created.
 * Returns CACHE_OK, CACHE_BAD_ARGUMENT, or, also in the handle's last error
 * and with the stored value untouched, CACHE_NOT_A_NUMBER when the value is
 * no such integer, CACHE_OUT_OF_RANGE when the sum lies outside the signed
 * 64-bit range, and the failures of cacheSetA (CACHE_CHANNEL_FULL when the
 * longer text does not fit). */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheIncrementA(zelvik_channel* channel, const char* key, int64_t delta, int64_t* result);

/* Stores `value` under `key` only when the key's value is byte for byte
 * `expected`, or, for a null `expected`, only when the key is absent.
 * Returns CACHE_OK when it stored, CACHE_CONFLICT (also in the handle's last
 * error) when the value was another or the key's presence was not as asked,
 * with nothing changed, CACHE_BAD_ARGUMENT, and the failures of cacheSetA. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCompareSetA(zelvik_channel* channel, const char* key, const char* expected, const char* value);

/* Positional enumeration: positions count from 0 in storage order (the
 * order of first store; a removal moves later pairs down). Listing 0, 1, 2...
 * costs one step per call, since each handle remembers where it stopped.
 * Results are pooled copies, as from cacheGetA. */

/* The key at `position`; last error CACHE_OK, or the empty text with
 * CACHE_NOT_FOUND (position out of range), CACHE_CHANNEL_DAMAGED (the header
 * words cannot be true, the records ended before the position, or the last
 * position does not end where the used area does) or CACHE_OUT_OF_MEMORY. */
ZELVIK_EXPORT const char* ZELVIK_CALL cacheKeyA(zelvik_channel* channel, int32_t position);

/* The value at `position`, as cacheKeyA; a position out of range gives
 * CACHE_BAD_ARGUMENT. */
ZELVIK_EXPORT const char* ZELVIK_CALL cacheValueA(zelvik_channel* channel, int32_t position);

/* The number of pairs in the channel, or CACHE_BAD_ARGUMENT (also in the
 * process's last error) for a null handle. Takes no lock: the count may be
 * out of date when it is used. It reads the channel's two header words (its
 * used size and its count), and when they cannot be true of its memory it
 * reads them again under the data lock (a writer between its stores of the
 * two, or a change that a dead writer began, is then out of the way); when
 * they still cannot, the result is CACHE_CHANNEL_DAMAGED (-10), which no
 * count can be, also in the handle's last error, and CACHE_SYSTEM_ERROR when
 * the lock cannot be had. Otherwise the handle's last error is not written.
 * The count is checked against the header words, not the records: a count
 * that the records do not bear out is told by the searches and the
 * enumeration. Runs under the fault guard: if a processor fault strikes inside it
 * (a pointer that is no live handle), the fault is reported in the fault log
 * and a message box, and it returns CACHE_BAD_ARGUMENT without writing any
 * last error. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCount(zelvik_channel* channel);

/* The registry of open channels, shared by every process that loaded the
 * same library file */

/* The number of channels open in all processes, 0 to 256; 0 with
 * CACHE_SYSTEM_ERROR in the process's last error when the registry cannot be
 * had. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelCount(void);

/* The name of the open channel at `position` (0 = lowest slot in use), in a
 * per-process buffer that the next call overwrites; the empty text on
 * failure. Always sets the process's last error: CACHE_OK, CACHE_NOT_FOUND
 * (fewer channels open), CACHE_BAD_ARGUMENT (position outside 0..255) or
 * CACHE_SYSTEM_ERROR (no registry to be had).
 * Positions move as other processes open and close channels. */
ZELVIK_EXPORT const char* ZELVIK_CALL cacheChannelByPosA(int32_t position);

/* Drops the channel `name` from the registry, whatever its count; its memory,
 * locks and handles keep working. Returns CACHE_OK, CACHE_NOT_FOUND, or
 * CACHE_BAD_ARGUMENT for a null name and CACHE_SYSTEM_ERROR when the registry
 * cannot be had (both also in the process's last error). */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelRemoveA(const char* name);

/* Stores `value` as the channel's debug flag (one per channel, over all
 * processes; nothing in the library acts on it) and returns the previous
 * one. CACHE_BAD_ARGUMENT for a null handle; CACHE_NOT_FOUND, changing
 * nothing, when the channel was removed from the registry since the handle
 * was opened; CACHE_SYSTEM_ERROR (also in the handle's last error) when the
 * registry cannot be had. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDebugEnable(zelvik_channel* channel, int32_t value);

/* Utilities: no channel, no lock.
 * The W forms convert their UTF-16 text to the calling thread's ANSI code
 * page (UTF-8 on Linux) and hash the converted bytes; text that cannot be
 * converted is refused as a null text is. */

/* Whole seconds since 1970-01-01 00:00:00 UTC; the same for every call
 * within one second. Writes no last error. */
ZELVIK_EXPORT int64_t ZELVIK_CALL UnixTime(void);

/* The CRC-32 of zlib (reflected polynomial 0xEDB88320) over the bytes of
 * `text` before its NUL. A null text returns 0xFFFFFFFA and sets the
 * process's last error to CACHE_BAD_ARGUMENT; only cacheError tells that from
 * a text whose CRC-32 is 0xFFFFFFFA. Success leaves the last error alone. */
ZELVIK_EXPORT uint32_t ZELVIK_CALL cacheCRC32A(const char* text);
ZELVIK_EXPORT uint32_t ZELVIK_CALL cacheCRC32W(const char16_t* text);

/* The MD5 digest of the bytes of `text` as 32 upper-case hexadecimal digits.
 * The result lives in a buffer of the calling thread, the same one on every
 * call: the thread's next call of the same export overwrites it, other
 * threads never do, and it is gone when the thread ends. The caller does not
 * free it. A null text empties the buffer and sets the process's last error
 * to CACHE_BAD_ARGUMENT. The A and W forms have separate buffers. */
ZELVIK_EXPORT const char* ZELVIK_CALL cacheHashOnceA(const char* text);
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheHashOnceW(const char16_t* text);

/* UTF-16 forms. Each converts its text arguments to the calling thread's
 * ANSI code page (UTF-8 on POSIX), calls its A form, and turns a text result
 * back into UTF-16 (from the system's ANSI code page). Every check, lock and
 * last error is the A form's; a text argument that cannot be converted is
 * refused as CACHE_BAD_ARGUMENT, as a null text is. A text result always
 * converts: on Windows each byte as the ANSI code page says, on Linux each
 * sequence of stored bytes that is no UTF-8 (any program may store such
 * bytes through an A form) as U+FFFD, one for each longest start of a
 * sequence that could have been valid, with CACHE_OK. A text result is a
 * pooled copy owned by the handle (the A form's ANSI copy is pooled too), or
 * the empty text. */
ZELVIK_EXPORT zelvik_channel* ZELVIK_CALL cacheInitW(const char16_t* name, int32_t megabytes);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheSetW(zelvik_channel* channel, const char16_t* key, const char16_t* value);
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheGetW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheGetIntW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT double ZELVIK_CALL cacheGetDoubleW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheLastUpdateW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDeleteW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheWipeW(zelvik_channel* channel, const char16_t* prefix);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheExistsW(zelvik_channel* channel, const char16_t* key);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheIncrementW(zelvik_channel* channel, const char16_t* key, int64_t delta, int64_t* result);
/* A null `expected` asks for the key to be absent, as in the A form. */
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCompareSetW(zelvik_channel* channel, const char16_t* key, const char16_t* expected, const char16_t* value);
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheKeyW(zelvik_channel* channel, int32_t position);
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheValueW(zelvik_channel* channel, int32_t position);
/* The name in a per-process buffer of 64 units that the next call
 * overwrites; also overwrites cacheChannelByPosA's buffer. */
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheChannelByPosW(int32_t position);
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelRemoveW(const char16_t* name);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIK_H */
