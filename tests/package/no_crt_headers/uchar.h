/* The one C runtime header that zelvik.h needs and the compiler itself does
 * not bring, for the caller built without any C runtime: char16_t, the
 * UTF-16 unit of the W forms, as <uchar.h> defines it. */
#ifndef ZELVIK_TEST_UCHAR_H
#define ZELVIK_TEST_UCHAR_H
#include <stdint.h>
typedef uint_least16_t char16_t;
#endif
