// A second user for tests of what another user of the machine can do: where
// the tests run as root, commands run as `nobody` through setpriv or
// runuser (util-linux). POSIX only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelvik::test {

// Runs `command` (a program found on PATH and its arguments) as the second
// user and returns its exit status; nullopt when there is no second user
// here, which secondUserAbsence() then explains.
std::optional<int> runAsSecondUser(const std::vector<std::string>& command);

// Why there is no second user, for a test's skip message; empty when there
// is one.
std::string secondUserAbsence();

}  // namespace zelvik::test
