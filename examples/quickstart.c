/* A first zelvik host in C: opens a channel, stores and reads pairs, reads a
 * number with a decimal comma, lists the channel and closes it.
 *
 *   quickstart [CHANNEL]
 *
 * It checks what it reads and exits 1 when something is not as the library
 * promises, so the tests run it as it is. */
#include <stdio.h>
#include <string.h>

#include "zelvik.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "quickstart: unexpected: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "quickstart";
  zelvik_channel* channel;
  int32_t status, position, count;

  printf("zelvik library version %d\n", (int)cacheVersion());

  /* A new channel of 2 MiB; CACHE_ALREADY_OPEN when another process has it. */
  channel = cacheInitA(name, 2);
  status = cacheError(NULL);
  if (channel == NULL) {
    fprintf(stderr, "quickstart: cannot open channel %s (code %d)\n", name, (int)status);
    return 1;
  }
  printf("opened channel %s (%s)\n", name, status == CACHE_ALREADY_OPEN ? "open already" : "new");

  check(cacheSetA(channel, "rate", "1,25") == CACHE_OK, "storing rate");
  check(cacheSetA(channel, "jobs", "12") == CACHE_OK, "storing jobs");
  check(cacheSetA(channel, "owner", "quickstart") == CACHE_OK, "storing owner");

  /* Text results are copies that stay valid until cacheCleanup or
   * cacheClose on the handle; the caller never frees them. */
  printf("owner = %s\n", cacheGetA(channel, "owner"));
  check(strcmp(cacheGetA(channel, "owner"), "quickstart") == 0, "reading owner");

  /* Numbers: a decimal comma reads as a decimal point. */
  printf("rate as a double = %.2f, jobs as an integer = %d\n", cacheGetDoubleA(channel, "rate"),
         (int)cacheGetIntA(channel, "jobs"));
  check(cacheGetDoubleA(channel, "rate") == 1.25, "rate as a double");
  check(cacheGetIntA(channel, "jobs") == 12, "jobs as an integer");
  printf("rate was stored %d ms ago\n", (int)cacheLastUpdateA(channel, "rate"));

  /* A missing key: the empty text, and CACHE_NOT_FOUND in the handle's last
   * error. */
  check(strcmp(cacheGetA(channel, "missing"), "") == 0, "a missing key reads empty");
  check(cacheError(channel) == CACHE_NOT_FOUND, "a missing key reports CACHE_NOT_FOUND");

  /* Every pair by position, in the order the keys were first stored. */
  count = cacheCount(channel);
  check(count == 3, "three pairs");
  for (position = 0; position < count; ++position)
    printf("  %d: %s = %s\n", (int)position, cacheKeyA(channel, position), cacheValueA(channel, position));

  check(cacheDeleteA(channel, "jobs") == CACHE_OK, "deleting jobs");
  check(cacheExistsA(channel, "jobs") == 0, "jobs is gone");
  check(cacheWipeA(channel, "") == 2, "wiping the other two");

  printf("CRC-32 of \"123456789\" = %08X, MD5 of \"abc\" = %s\n", (unsigned)cacheCRC32A("123456789"),
         cacheHashOnceA("abc"));
  check(cacheCRC32A("123456789") == 0xCBF43926u, "the CRC-32 check value");
  check(strcmp(cacheHashOnceA("abc"), "900150983CD24FB0D6963F7D28E17F72") == 0, "the MD5 of abc");

  /* Frees the copies and gives the channel back; it vanishes with its last
   * holder. */
  check(cacheClose(channel) == CACHE_OK, "closing");
  printf(failures ? "quickstart: %d checks failed\n" : "done\n", failures);
  return failures ? 1 : 0;
}
