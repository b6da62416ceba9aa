// main for both suites: a child entry when the program was started as one,
// the tests otherwise.
#include <gtest/gtest.h>

#include "support/child_process.h"

namespace zelvik::test {
void prepareSuite();  // each suite's own set-up, run in tests and children alike
}

int main(int argc, char** argv) {
  zelvik::test::prepareSuite();
  const int child = zelvik::test::runChildIfAsked(argc, argv);
  if (child >= 0) return child;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
