/* Prints the version of the zelvik library it was linked against: the
 * smallest host program, in C, through the import library. */
#include <stdio.h>

#include "zelvik.h"

int main(void) {
  printf("cacheVersion: %d\n", (int)cacheVersion());
  return 0;
}
