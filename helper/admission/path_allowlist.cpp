#include "helper/admission/path_allowlist.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "helper/admission/locations.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/oslog/logger.h"
#include "platform/posix/realpath.h"
#include "platform/posix/user_budget.h"

namespace mossgate {

namespace {

using foundation::pathIsAtOrBelow;
using foundation::stringByStandardizingPath;

const oslog::Logger& pathAllowlistLog() {
  static const oslog::Logger log("app.Mossgate", "PathAllowlist");
  return log;
}

// Refusal lines of one user other than root, across all their requests: a
// user who sends refused paths as fast as the request budget lets them
// would otherwise write the log full (each line can carry a path of 4 KiB).
// What is held back is counted, once a minute.
bool mayLogRefusalFor(const AdmissionCaller& caller) {
  if (!caller.unprivilegedUser) return true;
  // The report keeps a logger of its own: it may run as the budget is
  // destroyed at exit, when the shared one may already be gone.
  static posix::UserBudget lines([log = pathAllowlistLog()](uid_t uid, std::uint64_t refused) {
    log.notice("%{public}ld refusal line(s) for user %{public}ld were not logged: more than %{public}ld a minute",
               refused, static_cast<std::int64_t>(uid), kMaxRefusalLinesPerMinute);
  });
  constexpr double kPerMinute = kMaxRefusalLinesPerMinute;
  return lines.spend(*caller.unprivilegedUser, {.perSecond = kPerMinute / 60, .burst = kPerMinute});
}

constexpr std::array<std::string_view, 11> kFixedProtectedRoots = {
    "/", "/Applications", "/System", "/Library", "/Users", "/private", "/usr", "/bin", "/sbin", "/etc", "/var",
};

bool isStrictlyBelow(std::string_view path, std::string_view root) {
  return path.size() > root.size() && pathIsAtOrBelow(path, root);
}

// The tables that depend only on a home, kept for the few most recent homes
// of one request: a request names one or two homes in practice, so each is
// built once, while a request that names many still holds only a few.
class HomeTables {
 public:
  // The allowed roots of a (standardized) request home.
  const std::vector<std::string>& allowedRootsFor(const std::string& home) {
    return find(roots_, home, [&] { return allowedRoots(home); });
  }
  // The credential stores of a (standardized) canonical home.
  const CredentialRoots& credentialRootsFor(const std::string& home) {
    return find(credentials_, home, [&] { return CredentialRoots(home); });
  }

 private:
  static constexpr size_t kKept = 4;
  template <typename Table>
  struct Slot {
    std::string home;
    std::optional<Table> table;
    size_t lastUse = 0;
  };
  template <typename Table>
  struct Slots {
    std::array<Slot<Table>, kKept> slots;
    size_t uses = 0;
  };

  // The least recently used table makes way, so a home that most paths share
  // stays while others come and go.
  template <typename Table, typename Build>
  static const Table& find(Slots<Table>& kept, const std::string& home, Build build) {
    Slot<Table>* replaced = &kept.slots.front();
    for (Slot<Table>& slot : kept.slots) {
      if (slot.table && slot.home == home) {
        slot.lastUse = ++kept.uses;
        return *slot.table;
      }
      if (!slot.table || (replaced->table && slot.lastUse < replaced->lastUse)) replaced = &slot;
    }
    replaced->home = home;
    replaced->table.emplace(build());
    replaced->lastUse = ++kept.uses;
    return *replaced->table;
  }

  Slots<std::vector<std::string>> roots_;
  Slots<CredentialRoots> credentials_;
};

struct Judged {
  std::string canonical;
  std::string canonicalHome;  // standardized
};

// Every rule that applies to all callers, in order; `requestHome` is
// standardized ("" when there is none).
std::optional<Judged> judge(std::string_view path, const std::vector<std::string>& roots,
                            const std::string& requestHome, HomeTables& tables) {
  // Strings that are not UTF-8 are not paths a client can send; refusing them
  // here keeps every later test working on well-formed text.
  if (!foundation::isValidUTF8(path)) return std::nullopt;

  const std::string trimmed = foundation::stringByTrimmingWhitespaceAndNewlines(path);
  const std::string_view t = trimmed;
  if (t.empty()) return std::nullopt;
  if (!t.starts_with('/')) return std::nullopt;
  if (t.find('\0') != std::string_view::npos) return std::nullopt;
  if (t.find("/../") != std::string_view::npos) return std::nullopt;
  if (t.ends_with("/..")) return std::nullopt;

  std::string standardized = stringByStandardizingPath(t);
  if (!standardized.starts_with('/') || standardized.find("/../") != std::string::npos) return std::nullopt;

  // A path that does not exist is judged as written, and so is one the
  // caller cannot look up (resolution runs with the caller's rights): it
  // must be answered as if it did not exist. The removal never follows a
  // link, so what it would reach is what is written. One that exists but
  // cannot be resolved (too long, a loop of links) cannot be judged at all.
  posix::RealpathResult resolution = posix::realpathWithError(standardized);
  if (!resolution.resolved && !posix::isMissingOrHiddenPathError(resolution.error)) return std::nullopt;
  std::string canonical = resolution.resolved ? std::move(*resolution.resolved) : std::move(standardized);

  if (protectedFileNames(foundation::lastPathComponent(canonical))) return std::nullopt;

  std::string canonicalHome = homeDirectoryForPath(canonical).value_or(requestHome);
  // The canonical path is already resolved (or names nothing), so it stands
  // for both forms in the credential comparison.
  if (tables.credentialRootsFor(canonicalHome).protect(canonical, canonical)) return std::nullopt;

  if (std::ranges::find(kFixedProtectedRoots, canonical) != kFixedProtectedRoots.end()) return std::nullopt;
  if (canonical == canonicalHome || canonical == requestHome) return std::nullopt;

  for (const std::string& root : roots) {
    if (pathIsAtOrBelow(canonical, root)) return Judged{std::move(canonical), std::move(canonicalHome)};
  }
  return std::nullopt;
}

struct CallerVerdict {
  std::optional<std::string> ownershipRoot;
  bool callersHome = false;
};

// The absolute root an admitted path lies in, else the request's home: the
// allowed roots lie below one or the other.
std::string locationOf(const std::string& canonical, const std::string& requestHome) {
  for (const std::string& root : absoluteRoots()) {
    if (pathIsAtOrBelow(canonical, root)) return root;
  }
  return requestHome;
}

// What a caller other than root may remove of a path that every other rule
// admits. Below an absolute root the item may belong to anyone, so ownership
// decides there even inside the caller's home; elsewhere only the caller's
// own home is the caller's.
std::optional<CallerVerdict> allowedForCaller(const Judged& judged, const std::string& requestHome,
                                              const std::string& callerHome, const AdmissionCaller& caller) {
  for (const std::string& root : absoluteRoots()) {
    if (judged.canonical == root) return std::nullopt;
  }
  for (const std::string& root : absoluteRoots()) {
    if (!isStrictlyBelow(judged.canonical, root)) continue;
    if (caller.isAdministrator) return CallerVerdict{};
    return CallerVerdict{root};
  }
  const bool ownHome = !callerHome.empty() && requestHome == callerHome && judged.canonicalHome == callerHome &&
                       isStrictlyBelow(judged.canonical, callerHome);
  if (ownHome) return CallerVerdict{.ownershipRoot = std::nullopt, .callersHome = true};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> homeDirectoryForPath(std::string_view path) {
  const std::string standardized = stringByStandardizingPath(path);
  const std::string_view s = standardized;
  // Only the first three "/"-separated pieces matter: "", "Users", name.
  const size_t firstSlash = s.find('/');
  if (firstSlash == std::string_view::npos || firstSlash != 0) return std::nullopt;
  const size_t secondSlash = s.find('/', 1);
  if (secondSlash == std::string_view::npos) return std::nullopt;
  if (s.substr(1, secondSlash - 1) != "Users") return std::nullopt;
  const size_t thirdSlash = s.find('/', secondSlash + 1);
  const std::string_view name = s.substr(secondSlash + 1, thirdSlash == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : thirdSlash - secondSlash - 1);
  if (name.empty() || name == "." || name == ".." || name == "Shared" || name.starts_with('.')) return std::nullopt;
  return "/Users/" + std::string(name);
}

std::vector<std::string> protectedSystemRoots(std::string_view canonicalHome, std::string_view requestHome) {
  std::vector<std::string> roots(kFixedProtectedRoots.begin(), kFixedProtectedRoots.end());
  roots.push_back(stringByStandardizingPath(canonicalHome));
  roots.push_back(stringByStandardizingPath(requestHome));
  return roots;
}

std::optional<std::string> admittedPath(std::string_view path, const std::vector<std::string>& roots,
                                        std::string_view requestHome) {
  HomeTables tables;
  std::optional<Judged> judged = judge(path, roots, stringByStandardizingPath(requestHome), tables);
  if (!judged) return std::nullopt;
  return std::move(judged->canonical);
}

AdmissionResult filterPaths(const std::vector<std::string>& paths, std::string_view homeDirectory) {
  return filterPaths(paths, AdmissionCaller::root(homeDirectory));
}

namespace {

// Judges every path for `caller`; `log` is false for callers that only ask
// what would be admitted, which is not a request.
AdmissionResult admit(const std::vector<std::string>& paths, const AdmissionCaller& caller, bool log) {
  // "" stands for no home: it names no directory and matches no path.
  const std::string fallbackHome = caller.homeDirectory ? stringByStandardizingPath(*caller.homeDirectory) : "";
  AdmissionResult result;
  if (paths.empty()) return result;

  HomeTables tables;
  for (const std::string& path : paths) {
    // Already standardized: the home read from a path is, and so is the fallback.
    const std::string requestHome = homeDirectoryForPath(path).value_or(fallbackHome);
    const bool noHome = requestHome.empty() && !caller.homeDirectory;
    const std::vector<std::string>& roots = noHome ? absoluteRoots() : tables.allowedRootsFor(requestHome);
    std::optional<Judged> judged = judge(path, roots, requestHome, tables);
    std::optional<CallerVerdict> verdict;
    if (judged) {
      verdict = caller.unprivilegedUser ? allowedForCaller(*judged, requestHome, fallbackHome, caller)
                                        : CallerVerdict{};
    }
    if (verdict) {
      result.locations.push_back({locationOf(judged->canonical, requestHome), verdict->callersHome});
      result.admitted.push_back(std::move(judged->canonical));
      result.ownershipRoots.push_back(std::move(verdict->ownershipRoot));
      continue;
    }
    result.rejected.push_back(path);
    if (log && result.rejected.size() <= kMaxLoggedRefusals && mayLogRefusalFor(caller)) {
      pathAllowlistLog().notice("Rejected privileged path home=%{public}s nsHome=%{public}s path=%{public}s",
                                requestHome, fallbackHome, path);
    }
  }
  if (!log) return result;
  if (result.rejected.size() > kMaxLoggedRefusals && mayLogRefusalFor(caller)) {
    pathAllowlistLog().notice("\u2026 and %{public}ld more refused paths", result.rejected.size() - kMaxLoggedRefusals);
  }
  if (result.admitted.empty() && mayLogRefusalFor(caller)) {
    pathAllowlistLog().error("No allowlisted paths (%{public}ld input, home fallback=%{public}s)", paths.size(),
                             fallbackHome);
  }
  return result;
}

}  // namespace

AdmissionResult filterPaths(const std::vector<std::string>& paths, const AdmissionCaller& caller) {
  return admit(paths, caller, /*log=*/true);
}

AdmissionResult judgePaths(const std::vector<std::string>& paths, const AdmissionCaller& caller) {
  return admit(paths, caller, /*log=*/false);
}

}  // namespace mossgate
