#include "helper/admission/path_allowlist.h"

#include <algorithm>
#include <array>

#include "helper/admission/locations.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/oslog/logger.h"
#include "platform/posix/realpath.h"

namespace mossgate {

namespace {

using foundation::stringByStandardizingPath;

const oslog::Logger& pathAllowlistLog() {
  static const oslog::Logger log("app.Mossgate", "PathAllowlist");
  return log;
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
  return {"/",    "/Applications", "/System", "/Library", "/Users", "/private",
          "/usr", "/bin",          "/sbin",   "/etc",     "/var",   stringByStandardizingPath(canonicalHome),
          stringByStandardizingPath(requestHome)};
}

std::optional<std::string> admittedPath(std::string_view path, const std::vector<std::string>& roots,
                                        std::string_view requestHome) {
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

  const std::string standardized = stringByStandardizingPath(t);
  if (!standardized.starts_with('/') || standardized.find("/../") != std::string::npos) return std::nullopt;

  const std::string canonical = posix::realpath(standardized).value_or(standardized);

  if (protectedFileNames(foundation::lastPathComponent(canonical))) return std::nullopt;

  const std::string canonicalHome = homeDirectoryForPath(canonical).value_or(stringByStandardizingPath(requestHome));
  if (isProtectedCredentialPath(canonical, canonicalHome)) return std::nullopt;

  const std::vector<std::string> protectedRoots = protectedSystemRoots(canonicalHome, requestHome);
  if (std::ranges::find(protectedRoots, canonical) != protectedRoots.end()) return std::nullopt;

  for (const std::string& root : roots) {
    if (foundation::pathIsAtOrBelow(canonical, root)) return canonical;
  }
  return std::nullopt;
}

AdmissionResult filterPaths(const std::vector<std::string>& paths, std::string_view homeDirectory) {
  const std::string fallbackHome = stringByStandardizingPath(homeDirectory);
  AdmissionResult result;
  if (paths.empty()) return result;

  for (const std::string& path : paths) {
    const std::string requestHome = homeDirectoryForPath(path).value_or(fallbackHome);
    const std::vector<std::string> roots = allowedRoots(requestHome);
    if (std::optional<std::string> canonical = admittedPath(path, roots, requestHome)) {
      result.admitted.push_back(std::move(*canonical));
    } else {
      result.rejected.push_back(path);
      pathAllowlistLog().notice("Rejected privileged path home=%{public}s nsHome=%{public}s path=%{public}s",
                                requestHome, fallbackHome, path);
    }
  }
  if (result.admitted.empty()) {
    pathAllowlistLog().error("No allowlisted paths (%{public}ld input, home fallback=%{public}s)", paths.size(),
                             fallbackHome);
  }
  return result;
}

}  // namespace mossgate
