#include "text/narrow_text.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "frame/intervention.h"

namespace zelvik {

NarrowedText narrowText(const char16_t* text) { return NarrowedText(text); }

NarrowedText::NarrowedText(const char16_t* text) {
  if (text == nullptr) return;
  const int64_t units = static_cast<int64_t>(platform::wideLength(text)) + 1;
  // No code page needs more than four bytes a unit, so this first buffer
  // fits the text unless the platform says otherwise.
  const int64_t firstBytes = 4 * units;
  if (firstBytes > INT_MAX || !useBuffer(static_cast<size_t>(firstBytes))) return;

  const int unitCount = static_cast<int>(units);
  platform::NarrowResult converted = narrowToThreadCodePage(text, unitCount, buffer_, static_cast<int>(firstBytes));
  if (converted.bytes == 0 && converted.bufferTooSmall) {
    const int neededBytes = narrowToThreadCodePage(text, unitCount, nullptr, 0).bytes;
    if (neededBytes > 0 && useBuffer(static_cast<size_t>(neededBytes))) {
      converted = narrowToThreadCodePage(text, unitCount, buffer_, neededBytes);
    }
  }
  if (converted.bytes > 0) {
    text_ = buffer_;
  } else {
    releaseHeap();
  }
}

NarrowedText::~NarrowedText() { releaseHeap(); }

bool NarrowedText::useBuffer(size_t bytes) {
  // Whatever the buffer held is about to be overwritten, so a heap block is
  // replaced rather than resized: nothing is copied.
  releaseHeap();
  if (bytes <= kInlineBytes) {
    buffer_ = inline_;
    return true;
  }
  heap_ = static_cast<char*>(std::malloc(bytes));
  buffer_ = heap_;
  return heap_ != nullptr;
}

void NarrowedText::releaseHeap() {
  std::free(heap_);
  heap_ = nullptr;
}

}  // namespace zelvik
