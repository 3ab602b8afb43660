#include <cstdio>
#include <string_view>

#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/exit_status.h"

namespace {

// Printed through data() as a C string, which works because the view covers a whole literal and
// its terminating null.
constexpr std::string_view kUsage =
    "usage: mossgatectl --version\n"
    "       mossgatectl ping\n"
    "       mossgatectl remove [--json] PATH...\n"
    "       mossgatectl snapshot write [--as-text] FILE|-\n"
    "       mossgatectl snapshot write --help\n"
    "       mossgatectl snapshot sample\n"
    "       mossgatectl snapshot show\n"
    "       mossgatectl scan [--json]\n"
    "       mossgatectl clean (--quick | --selected | --only ID... | PATH...) [--dry-run] [-y|--yes] [--json]\n"
    "       mossgatectl history [--json]\n"
    "       mossgatectl open-url URL\n";

// Who vouches for this copy matters to whoever installs it: a build signed
// with the development certificates is not a release.
constexpr std::string_view kVersion = MOSSGATE_DEVELOPMENT_SIGNING
                                          ? "mossgatectl " MOSSGATE_VERSION " (development signing certificates, not a release)\n"
                                          : "mossgatectl " MOSSGATE_VERSION "\n";

struct Command {
  std::string_view name;
  mossgate::Status (*run)(const mossgatectl::Arguments&);
};

// Dispatch looks only here, so a new command needs an entry as well as its line in the usage text.
constexpr Command kCommands[] = {
    {"ping", mossgatectl::runPing},
    {"remove", mossgatectl::runRemove},
    {"snapshot", mossgatectl::runSnapshot},
    {"scan", mossgatectl::runScan},
    {"clean", mossgatectl::runClean},
    {"history", mossgatectl::runHistory},
    {"open-url", mossgatectl::runOpenUrl},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage.data(), stderr);
    return mossgatectl::exitStatusFor(mossgatectl::failed(mossgate::Problem::Kind::usage));
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (name == "--version") {
    std::fputs(kVersion.data(), stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    const mossgate::Status done = command.run(mossgatectl::Arguments(argv + 2, argv + argc));
    return done.ok() ? 0 : mossgatectl::exitStatusFor(done.failure());
  }
  std::fprintf(stderr, "mossgatectl: unknown command '%s'\n%s", argv[1], kUsage.data());
  return mossgatectl::exitStatusFor(mossgatectl::failed(mossgate::Problem::Kind::usage));
}
