#include "output/code_points.h"

#include <algorithm>
#include <iterator>

#include "output/code_point_tables.h"

namespace zelvik_tool {
namespace {

template <size_t N>
bool inRanges(const CodePointRange (&ranges)[N], uint32_t codePoint) {
  const CodePointRange* after =
      std::upper_bound(std::begin(ranges), std::end(ranges), codePoint,
                       [](uint32_t c, const CodePointRange& range) { return c < range.first; });
  return after != std::begin(ranges) && codePoint <= std::prev(after)->last;
}

constexpr CodePointRange kDisguising[] = {
    {0x00AD, 0x00AD},  // soft hyphen
    {0x061C, 0x061C},  // Arabic letter mark
    {0x180E, 0x180E},  // Mongolian vowel separator
    {0x200B, 0x200B},  // zero-width space
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x2028, 0x2029},  // line and paragraph separators
    {0x202A, 0x202E},  // embeddings, pop, overrides
    {0x2060, 0x2064},  // word joiner, invisible operators
    {0x2066, 0x206F},  // isolates, and the deprecated format characters after them
    {0xFEFF, 0xFEFF},  // zero-width no-break space, the byte order mark
    {0xFFF9, 0xFFFB},  // interlinear annotation
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

}  // namespace

int terminalColumns(uint32_t codePoint) {
  if (codePoint < 0x300) return 1;  // the common case, at once
  if (inRanges(kZeroWidthCodePoints, codePoint)) return 0;
  return inRanges(kWideCodePoints, codePoint) ? 2 : 1;
}

bool disguisesText(uint32_t codePoint) { return codePoint >= 0xAD && inRanges(kDisguising, codePoint); }

}  // namespace zelvik_tool
