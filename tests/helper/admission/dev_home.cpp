#include "tests/helper/admission/dev_home.h"

#include <system_error>

namespace mossgate::testing {

namespace fs = std::filesystem;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;

DevHome::DevHome() {
  const fs::path home = "/Users/dev";
  makeDirectory(home / "Library/Caches/com.example.app");
  makeDirectory(home / "Documents");
  makeFile(home / "Documents/thesis.tex");
  makeLink(home / "Documents", home / "Library/Caches/docs");  // a cache that is really Documents
  makeFile(home / ".aws/credentials");
  makeLink(home / ".aws/credentials", home / ".cache/k");  // a cache entry leading into a store
  makeLink(home / ".ssh", home / ".cache/ssh-link");       // a link onto a store
  makeFile(home / ".ssh/id_ed25519");
  makeDirectory(home / ".cache/kube-real");
  makeFile(home / ".cache/kube-real/config");
  makeLink(home / ".cache/kube-real", home / ".kube");  // a store that is itself a link
  makeLink(home / ".npm/gone", home / ".npm/dangling");
  makeDirectory(home / ".cargo/rustup-real/toolchains");
  makeLink(home / ".cargo/rustup-real", home / ".rustup");  // a root that is itself a link
  makeDirectory(home / ".config/opencode");
  makeDirectory(home / ".local/share/pnpm");
  makeDirectory(home / ".docker");
  makeDirectory("/Library/Developer/CoreSimulator");
  makeDirectory("/Users/Shared/cache/x");
}

DevHome::~DevHome() {
  std::error_code ignored;
  fs::remove_all("/Users", ignored);
  fs::remove_all("/Library/Developer", ignored);
  fs::create_directories("/Users", ignored);
}

}  // namespace mossgate::testing
