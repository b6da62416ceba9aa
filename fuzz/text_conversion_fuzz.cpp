// The UTF-16 and ANSI conversions of the W exports over arbitrary units and
// bytes: nothing is read past the terminator or written past a buffer, and
// a text that converts one way converts back to itself (bytes that are no
// UTF-8 widen with U+FFFD in their place).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/narrow_text.h"
#include "text/widen_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The UTF-16 copy of `text`, in a block of exactly the units it may take.
// Every text widens: bytes that are no UTF-8 as U+FFFD.
std::vector<char16_t> widen(const char* text) {
  const size_t length = std::strlen(text);
  std::vector<char16_t> out(zelvik::widenedUnits(length));
  require(zelvik::widenTextInto(text, length, out.data()));
  return out;
}

std::u16string unitsBeforeTerminator(const char16_t* text) {
  std::u16string units;
  while (*text != 0) units += *text++;
  return units;
}

// Arbitrary units, ended by a terminator, in a block of exactly their size.
void narrowAndBack(const uint8_t* data, size_t size) {
  std::vector<char16_t> units(size / 2 + 1, 0);
  std::memcpy(units.data(), data, size / 2 * 2);
  const zelvik::NarrowedText narrowed = zelvik::narrowText(units.data());
  if (narrowed.text() == nullptr) return;
  require(unitsBeforeTerminator(widen(narrowed.text()).data()) == unitsBeforeTerminator(units.data()));
}

// Arbitrary bytes, ended by a terminator, in a block of exactly their size.
// Every text widens: bytes that are no UTF-8 as U+FFFD, so the text comes
// back as it was unless it holds a replacement, and what comes back widens
// to the same units again.
void widenAndBack(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  bytes.push_back(0);
  const std::vector<char16_t> wide = widen(bytes.data());
  const std::u16string units = unitsBeforeTerminator(wide.data());
  const zelvik::NarrowedText back = zelvik::narrowText(wide.data());
  require(back.text() != nullptr);
  require(units.find(u'\uFFFD') != std::u16string::npos || std::strcmp(back.text(), bytes.data()) == 0);
  require(unitsBeforeTerminator(widen(back.text()).data()) == units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) narrowAndBack(data + 1, size - 1);
  else widenAndBack(data + 1, size - 1);
  return 0;
}
