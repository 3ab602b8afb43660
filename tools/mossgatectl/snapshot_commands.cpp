#include <cstdio>

#include "tools/mossgatectl/commands.h"

namespace mossgatectl {

int runSnapshot(const Arguments&) {
  std::fputs("mossgatectl: snapshot is not available in this build\n", stderr);
  return 2;
}

}  // namespace mossgatectl
