#include "platform/security/running_code.h"


#include <algorithm>
#include <array>
#include <string>

#include "platform/security/code_mappings.h"
#include "platform/security/proc_text.h"

namespace security {

namespace {

// The variables glibc's dynamic loader acts on (rtld.c and the tunables);
// each can put other code into the process or change how it is bound.
constexpr std::array<std::string_view, 21> kLoaderVariables = {
    "GLIBC_TUNABLES",     "LD_ASSUME_KERNEL", "LD_AUDIT",           "LD_BIND_NOT",
    "LD_BIND_NOW",        "LD_DEBUG",         "LD_DEBUG_OUTPUT",    "LD_DYNAMIC_WEAK",
    "LD_HWCAP_MASK",      "LD_LIBRARY_PATH",  "LD_ORIGIN_PATH",     "LD_PREFER_MAP_32BIT_EXEC",
    "LD_PRELOAD",         "LD_PROFILE",       "LD_PROFILE_OUTPUT",  "LD_SHOW_AUXV",
    "LD_TRACE_LOADED_OBJECTS", "LD_TRACE_PRELINKING", "LD_USE_LOAD_BIAS", "LD_VERBOSE",
    "LD_WARN",
};
constexpr size_t kLongestLoaderVariable =
    std::max_element(kLoaderVariables.begin(), kLoaderVariables.end(), [](auto a, auto b) {
      return a.size() < b.size();
    })->size();

RunningCodeProblem unreadable(std::string detail) { return {RunningCodeFault::unreadable, std::move(detail)}; }

std::optional<RunningCodeProblem> tracerProblem(int status) {
  std::optional<pid_t> tracer;
  const bool read = readLines(status, [&](std::string_view line) {
    constexpr std::string_view kTracer = "TracerPid:";
    if (!line.starts_with(kTracer)) return true;
    line.remove_prefix(kTracer.size());
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    pid_t number = 0;
    if (parseNumber(line, number)) tracer = number;
    return false;
  });
  (void)read;  // stops early on purpose once the line is found
  if (!tracer) return unreadable("its status could not be read");
  if (*tracer == 0) return std::nullopt;
  return RunningCodeProblem{RunningCodeFault::traced, "process " + std::to_string(*tracer) + " traces it"};
}

// The signed client turns its dumpable flag off before any of its other code
// runs; one that is still dumpable was kept from it (by a tracer that
// patched it at its start and left) or undid it, and its user can attach to
// it and change its code at any time after the check. The kernel shows the
// flag as the owner of the files in the process's /proc directory (not of
// the directory itself): its user's while dumpable, root's once not. A
// process of root's shows root's either way; only root can attach to it anyway.
std::optional<RunningCodeProblem> dumpableProblem(uid_t owner) {
  if (owner == 0) return std::nullopt;
  return RunningCodeProblem{RunningCodeFault::dumpable, "it is still dumpable: user " + std::to_string(owner) +
                                                            " can attach to it and change its code"};
}

// Reads the environment as the process received it, entry by entry, keeping
// no more of each than the longest name looked for: a hostile client may
// hand itself megabytes of environment.
std::optional<RunningCodeProblem> environmentProblem(int environment) {
  std::string name;
  bool inName = true;
  std::optional<std::string> found;
  const bool read = readInPieces(environment, [&](std::string_view piece) {
    for (const char c : piece) {
      if (c == '\0') {
        name.clear();
        inName = true;
      } else if (!inName) {
        continue;
      } else if (c == '=') {
        if (isLoaderVariable(name)) found = name;
        inName = false;
      } else if (name.size() > kLongestLoaderVariable) {
        inName = false;  // too long to be one of them
      } else {
        name += c;
      }
      if (found) return false;
    }
    return true;
  });
  if (found) return RunningCodeProblem{RunningCodeFault::loaderVariable, "its environment sets " + *found};
  if (!read) return unreadable("its environment could not be read");
  return std::nullopt;
}

}  // namespace

bool isLoaderVariable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::find(kLoaderVariables.begin(), kLoaderVariables.end(), name) != kLoaderVariables.end();
}

bool isTrustedCodeFile(const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_uid == 0 && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<RunningCodeProblem> runningCodeProblem(const ProcessFiles& files, const struct stat& executable,
                                                    const MappedFileSource& mapped) {
  if (auto problem = tracerProblem(files.status)) return problem;
  if (auto problem = dumpableProblem(files.statusOwner)) return problem;
  if (auto problem = environmentProblem(files.environment)) return problem;
  return mappedCodeProblem(files, executable, mapped);
}

}  // namespace security
