// The calling process's id, for names that must differ between benchmark
// processes running at once.
#pragma once

namespace zelvik::bench {
unsigned long currentProcessId();
}
