// The checks every test of a fault through the inaccessible page makes on
// its report.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/fault_log.h"
#include "support/inaccessible_page.h"

namespace zelvik::test {

constexpr uint32_t kAccessViolation = 0xC0000005;

// A continuable access violation under `exportName`, reading (or writing)
// somewhere in the inaccessible page.
inline void expectAccessViolationInTheInaccessiblePage(const FaultReport& report, const std::string& exportName,
                                                       uint64_t accessKind) {
  EXPECT_EQ(report.exportName, exportName);
  EXPECT_EQ(report.code, kAccessViolation);
  EXPECT_EQ(report.canContinue, 1);
  ASSERT_EQ(report.parameters.size(), 2u);
  EXPECT_EQ(report.parameters[0], accessKind);
  const auto page = reinterpret_cast<uintptr_t>(inaccessiblePage());
  EXPECT_GE(report.parameters[1], page);
  EXPECT_LT(report.parameters[1], page + kInaccessiblePageBytes);
}

constexpr uint64_t kRead = 0;
constexpr uint64_t kWrite = 1;

}  // namespace zelvik::test
