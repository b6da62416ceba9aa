// What a terminal does with a Unicode code point, for the tool's tables:
// how many columns it takes, and whether it must be shown escaped because it
// would change the look of the text around it or hide in it.
#pragma once

#include <cstdint>

namespace zelvik_tool {

// The columns the code point takes on a terminal: 2 for the wide and
// full-width characters of East Asian scripts and for emoji, 0 for combining
// marks, the zero-width joiners and variation selectors, which sit on the
// character before them, and 1 for everything else. Control characters are
// escaped before anything is measured and need no answer here.
int terminalColumns(uint32_t codePoint);

// True for the code points that change how the text around them is shown,
// or show nothing at all: the line and paragraph separators (U+2028,
// U+2029); the bidirectional marks (U+061C, U+200E, U+200F), embeddings and
// overrides (U+202A to U+202E) and isolates (U+2066 to U+2069), which can
// reorder what follows; and the invisible format characters (soft hyphen,
// zero-width space, word joiner and its kin, the byte order mark, the
// interlinear annotations, the tag characters). A key holding one could
// pass for another key on screen.
bool disguisesText(uint32_t codePoint);

}  // namespace zelvik_tool
