// Test entry for suites that lay out /Users, /Library and /tmp for real: they
// run inside a private root, so the machine's own directories stay untouched.

#include <cstdio>

#include <gtest/gtest.h>

#include "tools/sandbox/private_root.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
