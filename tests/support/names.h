// Channel names for tests. Kernel object names are machine-wide, and suites
// run in parallel processes, so every test names its channels uniquely.
#pragma once

#include <string>

namespace zelvik::test {

// "<base>-<pid>-<n>", unique within and across the test processes.
std::string uniqueName(const std::string& base);

// A unique name padded (or made) to exactly `length` bytes.
std::string uniqueNameOfLength(size_t length);

}  // namespace zelvik::test
