// Code pages on POSIX: ANSI text is UTF-8 and the W forms carry UTF-16, so
// both conversions of valid text are exact. UTF-16 that has no counterpart
// (an unpaired surrogate) fails instead of being replaced: it comes from the
// caller, who is told. Bytes that are no UTF-8 widen with U+FFFD in their
// place, as Windows widens every byte of its ANSI code page: they come from
// a channel, where any program may have stored them, and a reader of the
// value through a W export gets what can be shown of it.
#include <climits>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

void putUtf8(char32_t codePoint, char* out) {
  const int length = utf8Length(codePoint);
  static const unsigned char leadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  out[0] = static_cast<char>(leadMarks[length] | codePoint);
}

// Reads the code point at text[*at] and moves past it; false for an
// unpaired surrogate.
bool takeUtf16(const char16_t* text, int units, int* at, char32_t* codePoint) {
  const char32_t first = text[(*at)++];
  if (isLowSurrogate(first)) return false;
  if (!isHighSurrogate(first)) {
    *codePoint = first;
    return true;
  }
  if (*at == units || !isLowSurrogate(text[*at])) return false;
  const char32_t second = text[(*at)++];
  *codePoint = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  return true;
}

// What a sequence of bytes that is no UTF-8 reads as.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads the code point at *text and moves past it. Bytes that are no UTF-8
// read as U+FFFD, one for each longest start of a sequence that could have
// been valid (a byte that never starts one counts on its own): a stray
// continuation byte, a cut sequence, an overlong form, an encoded surrogate
// or a value above U+10FFFF. The byte that shows a sequence wrong is read
// again as the start of the next, so the terminator always ends the text.
// Each replacement takes at least one byte and makes one unit, so no text
// widens to more units than it has bytes.
char32_t takeUtf8(const unsigned char** text) {
  const unsigned char lead = *(*text)++;
  if (lead < 0x80) return lead;
  int continuations;
  char32_t value;
  // The second byte's range is narrower after four leads: that is where
  // overlong forms, surrogates and values above U+10FFFF would begin.
  unsigned char lowest = 0x80;
  unsigned char highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lowest = 0xA0;
    if (lead == 0xED) highest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int i = 0; i < continuations; ++i) {
    const unsigned char next = **text;
    if (next < lowest || next > highest) return kReplacementCharacter;
    value = (value << 6) | (next & 0x3F);
    ++*text;
    lowest = 0x80;
    highest = 0xBF;
  }
  return value;
}

int utf16Length(char32_t codePoint) { return codePoint < 0x10000 ? 1 : 2; }

void putUtf16(char32_t codePoint, char16_t* out) {
  if (codePoint < 0x10000) {
    out[0] = static_cast<char16_t>(codePoint);
  } else {
    out[0] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  }
}

}  // namespace

NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  NarrowResult result;
  const bool measuring = out == nullptr && outBytes == 0;
  if (text == nullptr || units <= 0 || outBytes < 0 || (out == nullptr && !measuring)) return result;
  int written = 0;
  for (int at = 0; at < units;) {
    char32_t codePoint;
    if (!takeUtf16(text, units, &at, &codePoint)) return result;
    const int length = utf8Length(codePoint);
    if (length > INT_MAX - written) return result;
    if (!measuring) {
      if (length > outBytes - written) {
        result.bufferTooSmall = true;
        return result;
      }
      putUtf8(codePoint, out + written);
    }
    written += length;
  }
  result.bytes = written;
  return result;
}

int widenFromSystemCodePage(const char* text, char16_t* out, int outUnits) {
  if (out == nullptr || outUnits <= 0) return 0;
  out[0] = 0;
  if (text == nullptr) return 0;
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  for (;;) {
    const char32_t codePoint = takeUtf8(&at);
    if (utf16Length(codePoint) > outUnits - written) {
      out[0] = 0;
      return 0;
    }
    putUtf16(codePoint, out + written);
    written += utf16Length(codePoint);
    if (codePoint == 0) return written;
  }
}

int wideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace zelvik::platform
