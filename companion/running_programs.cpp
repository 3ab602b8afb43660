/*
 * Walks the numbered directories of the proc root, reads the comm of each process that belongs to
 * the given user, and marks the table entries whose command list holds that name. The marks become
 * programs only after the walk, so the result follows the table's order however the processes are
 * listed. A proc root that cannot be opened gives an empty list, the same answer as when nothing
 * runs.
 */
#include "companion/running_programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "platform/posix/unique_fd.h"

namespace mossgate::companion {

namespace {

struct Known {
  std::string_view name;
  std::vector<std::string_view> commands;  // as /proc/PID/comm gives them: at most 15 bytes
  std::vector<std::string_view> targets;
};

// Commands are compared whole, so a longer name has to be listed as the kernel cuts it:
// "chromium-browse" is the first 15 bytes of "chromium-browser". The views point at string
// literals, so copies of them in a RunningProgram stay valid.
const std::array<Known, 5>& knownPrograms() {
  static const std::array<Known, 5> known = {{
      {"Firefox", {"firefox", "firefox-esr", "firefox-bin"}, {"mozilla-cache"}},
      {"Chromium", {"chromium", "chromium-browse"}, {"chromium-cache"}},
      {"Google Chrome", {"chrome"}, {"chrome-cache"}},
      {"Visual Studio Code",
       {"code"},
       {"vscode-cache", "vscode-code-cache", "vscode-gpu-cache", "vscode-cached-data", "vscode-extension-downloads"}},
      {"JetBrains IDE",
       {"idea", "pycharm", "clion", "goland", "webstorm", "rider", "rubymine", "phpstorm", "datagrip", "rustrover",
        "studio"},
       {"jetbrains-caches"}},
  }};
  return known;
}

// The number must fill the whole name: "1234" passes, "12a" stops before the end, "self" does not
// parse, and "0" is no process.
bool isPid(const char* name) {
  unsigned long pid = 0;
  const char* end = name + std::char_traits<char>::length(name);
  const auto [at, problem] = std::from_chars(name, end, pid);
  return problem == std::errc() && at == end && pid > 0;
}

// The process's comm, when it runs as `uid`; "" otherwise or when it is gone.
std::string commandOf(int proc, const char* pid, uid_t uid) {
  struct stat owner {};
  if (::fstatat(proc, pid, &owner, 0) != 0 || owner.st_uid != uid) return {};
  const std::string path = std::string(pid) + "/comm";
  const posix::UniqueFd file(::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // The process may exit between the calls, so a failure here only means there is nothing to
  // match.
  if (!file) return {};
  char buffer[64];
  const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
  if (got <= 0) return {};
  // The kernel ends comm with a newline, which would defeat the whole-name comparison.
  std::string command(buffer, static_cast<size_t>(got));
  while (!command.empty() && command.back() == '\n') command.pop_back();
  return command;
}

}  // namespace

std::vector<RunningProgram> runningPrograms(uid_t uid, const std::string& procRoot) {
  std::vector<bool> running(knownPrograms().size(), false);
  const posix::UniqueFd proc(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc) {
    // closedir() closes the descriptor the stream was made from, so the stream gets a duplicate
    // and `proc` stays open for commandOf().
    const int listed = ::dup(proc.get());
    DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
    // A failed fdopendir() does not take the descriptor over.
    if (stream == nullptr && listed >= 0) ::close(listed);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(stream, ::closedir);
    // The condition only guards against a null stream; the loop ends at the break.
    while (entries) {
      const dirent* entry = ::readdir(entries.get());
      if (entry == nullptr) break;
      if (!isPid(entry->d_name)) continue;
      const std::string command = commandOf(proc.get(), entry->d_name, uid);
      if (command.empty()) continue;
      for (size_t i = 0; i < knownPrograms().size(); ++i) {
        if (std::ranges::find(knownPrograms()[i].commands, command) != knownPrograms()[i].commands.end()) {
          running[i] = true;
        }
      }
    }
  }
  std::vector<RunningProgram> programs;
  for (size_t i = 0; i < running.size(); ++i) {
    if (running[i]) programs.push_back({knownPrograms()[i].name, knownPrograms()[i].targets});
  }
  return programs;
}

bool owns(const RunningProgram& program, std::string_view targetId) {
  return std::ranges::find(program.targets, targetId) != program.targets.end();
}

std::vector<RunningProgram> programsOwning(const std::vector<RunningProgram>& programs,
                                           const std::vector<std::string>& targetIds) {
  std::vector<RunningProgram> owning;
  for (const RunningProgram& program : programs) {
    if (std::ranges::any_of(targetIds, [&program](const std::string& id) { return owns(program, id); })) {
      owning.push_back(program);
    }
  }
  return owning;
}

}  // namespace mossgate::companion
