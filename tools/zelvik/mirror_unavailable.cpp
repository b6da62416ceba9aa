// zelvik mirror where the tool is built without it: Windows, for which no
// build of hiredis, Redis's C client, is at hand.
#include "commands.h"
#include "messages.h"

namespace zelvik_tool {

int runMirror(const Invocation&, const LoadedLibrary&) {
  return fail("the mirror is not built into this tool: it needs hiredis, Redis's C client, which is built for "
              "Linux only; run `zelvik mirror` on Linux");
}

}  // namespace zelvik_tool
