// mossgate-sandbox [--bind DIR]... [--] COMMAND [ARG]...
//
// Runs COMMAND as root in a private root (see private_root.h): /Users, /tmp
// and /run there are its own, and nothing it does reaches the machine's. The
// build tree holding this program is bound in, and so is each DIR.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/sandbox/private_root.h"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> alsoBind;
  int first = 1;
  while (first + 1 < argc && std::strcmp(argv[first], "--bind") == 0) {
    alsoBind.emplace_back(argv[first + 1]);
    first += 2;
  }
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fputs("usage: mossgate-sandbox [--bind DIR]... [--] COMMAND [ARG]...\n", stderr);
    return 2;
  }
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(alsoBind); !entered.ok()) {
    std::fprintf(stderr, "mossgate-sandbox: %s\n", entered.problem().c_str());
    return 1;
  }
  ::execvp(argv[first], argv + first);
  std::fprintf(stderr, "mossgate-sandbox: cannot run %s: %s\n", argv[first], std::strerror(errno));
  return 127;
}
