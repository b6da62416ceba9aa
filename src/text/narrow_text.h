// UTF-16 text arguments turned into the ANSI text of the calling thread's
// code page (UTF-8 on POSIX), for the W exports to hand to their A forms.
// A NarrowedText belongs to the one call that made it and is never shared.
#pragma once

#include <cstddef>

namespace zelvik {

class NarrowedText;

// Converts `text`, terminator included. Text of up to 31 units is converted
// in the result's own inline buffer without touching the heap; longer text
// takes one heap block, freed with the result.
NarrowedText narrowText(const char16_t* text);

class NarrowedText {
 public:
  // Bytes of the inline buffer: four per unit covers every code page, so
  // text of up to 31 units and its terminator always fit.
  static constexpr size_t kInlineBytes = 128;

  ~NarrowedText();
  NarrowedText(const NarrowedText&) = delete;
  NarrowedText& operator=(const NarrowedText&) = delete;

  // The NUL-terminated ANSI text; null when the argument was null, and also
  // when it could not be converted or its buffer could not be allocated, so
  // that the A export's own null check reports either as a bad argument.
  const char* text() const { return text_; }

 private:
  friend NarrowedText narrowText(const char16_t* text);
  explicit NarrowedText(const char16_t* text);

  // Points the text at a buffer of `bytes`, this object's own when they fit;
  // false when the heap has no block for it.
  bool useBuffer(size_t bytes);
  void releaseHeap();

  const char* text_ = nullptr;
  char* buffer_ = nullptr;  // inline_ or heap_
  char* heap_ = nullptr;
  char inline_[kInlineBytes];
};

}  // namespace zelvik
