/* A C host of the installed zelvik, built with the flags of pkg-config. */
#include <stdio.h>
#include <string.h>

#include "zelvik.h"

int main(int argc, char** argv) {
  zelvik_channel* channel = cacheInitA(argc > 1 ? argv[1] : "installed-c-consumer", 2);
  int ok = channel != NULL && cacheSetA(channel, "k", "v") == CACHE_OK && strcmp(cacheGetA(channel, "k"), "v") == 0;
  cacheClose(channel);
  printf(ok ? "pkg-config build works\n" : "pkg-config build failed\n");
  return ok ? 0 : 1;
}
