#include <cstdio>

#include "tools/mossgatectl/commands.h"

namespace mossgatectl {

int runPing(const Arguments&) {
  std::fputs("mossgatectl: ping is not available in this build\n", stderr);
  return 2;
}

int runRemove(const Arguments&) {
  std::fputs("mossgatectl: remove is not available in this build\n", stderr);
  return 2;
}

}  // namespace mossgatectl
