// A unit test program links the library statically, so no loader attaches
// it: the program does what a load does, and joins the process-shared
// section as a loaded library does, so that the registry lives as long as
// the test process whether or not it has used it yet (a child that dies
// must not take it along).
#include "frame/attach.h"
#include "frame/platform.h"

namespace zelvik::test {
void prepareSuite() {
  zelvik::attachProcess();
  zelvik::platform::processSharedSection();
}
}  // namespace zelvik::test
