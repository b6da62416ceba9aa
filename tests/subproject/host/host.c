/* A host program of zelvik built in the host's own tree: it stores a pair
 * in a channel, reads it back and prints it. */
#include <stdio.h>
#include <string.h>

#include "zelvik.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "subproject-host";
  zelvik_channel* channel = cacheInitA(name, 1);
  if (channel == NULL) {
    fprintf(stderr, "host: cannot open channel %s (code %d)\n", name, (int)cacheError(NULL));
    return 1;
  }
  if (cacheSetA(channel, "built", "in the host's tree") != CACHE_OK) {
    fprintf(stderr, "host: cannot store the pair (code %d)\n", (int)cacheError(channel));
    cacheClose(channel);
    return 1;
  }
  printf("zelvik %d: built = %s\n", (int)cacheVersion(), cacheGetA(channel, "built"));
  cacheClose(channel);
  return 0;
}
