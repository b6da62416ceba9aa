// Fault capture on POSIX (placeholder until the signal-based capture lands).
#include "frame/platform.h"

namespace zelvik::platform {
void installFaultHandler() {}
void enterFaultCapture(FaultCapture*) {}
void leaveFaultCapture(FaultCapture*) {}
}  // namespace zelvik::platform
