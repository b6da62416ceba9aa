// The unit suite links the library statically, so no loader attaches it.
#include "frame/attach.h"

namespace zelvik::test {
void prepareSuite() { zelvik::attachProcess(); }
}  // namespace zelvik::test
