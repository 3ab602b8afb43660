#pragma once

// Programs whose caches should not go while they run: a browser or an editor
// keeps its cache open, and removing it under them loses state or upsets
// them. Found among the user's own processes, by the name the kernel keeps
// for each (/proc/PID/comm).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace mossgate::companion {

struct RunningProgram {
  std::string_view name;                  // for people: "Firefox", "Visual Studio Code", ...
  std::vector<std::string_view> targets;  // the catalogue ids of its caches
};

// The programs of the list that `uid` runs now, each once, in the list's order.
// `procRoot` is /proc but for tests.
[[nodiscard]] std::vector<RunningProgram> runningPrograms(uid_t uid, const std::string& procRoot = "/proc");

// Whether `program` owns the cache `targetId`.
[[nodiscard]] bool owns(const RunningProgram& program, std::string_view targetId);

// Those of `programs` that own any of `targetIds`.
[[nodiscard]] std::vector<RunningProgram> programsOwning(const std::vector<RunningProgram>& programs,
                                                         const std::vector<std::string>& targetIds);

}  // namespace mossgate::companion
