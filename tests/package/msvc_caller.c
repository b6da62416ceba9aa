/* A caller built the MSVC way (clang-cl, lld-link) against zelvik.lib, with
 * no C runtime: it proves that the MSVC-format import library binds the
 * stdcall-decorated names of zelvik.h to the DLL's plain exports. Its exit
 * code is the number of checks that failed. */
#include "zelvik.h"

/* The three kernel32 functions it needs, declared here since it is built
 * without any system headers. */
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void say(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length]) ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

void __stdcall start(void) {
  unsigned int failures = 0;
  zelvik_channel* channel;

  if (cacheVersion() != 4035) ++failures;
  channel = cacheInitA("msvc-caller", 2);
  if (channel == 0) ++failures;
  if (cacheError(0) != CACHE_OK) ++failures;
  if (cacheClose(channel) != CACHE_OK) ++failures;
  say(failures ? "msvc caller: a check failed\n" : "msvc caller: version 4035, open and close through zelvik.lib\n");
  ExitProcess(failures);
}
