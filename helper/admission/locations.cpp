/*
 * Holds the tables that bound deletion and turns them into standardized strings that paths can be
 * compared with. The allowed roots say where deletion may happen; the protected names and
 * credential stores take away from that, so a path below an allowed root can still be refused.
 * What depends on a home is built anew on each call, so a caller judging many paths should keep
 * it, while the absolute roots and the name set are built once per process.
 */
#include "helper/admission/locations.h"

#include <array>
#include <unordered_set>

#include "platform/foundation/ns_string_path.h"
#include "platform/posix/realpath.h"

namespace mossgate {

namespace {

using foundation::pathIsAtOrBelow;
using foundation::stringByStandardizingPath;

// Each suffix starts with "/" and is written in standardized form, because allowedRoots() appends
// it to the home as it stands: "/Users/ana" and "/.npm" give "/Users/ana/.npm". Keep the count
// equal to the entries: a larger one adds empty suffixes, each of which would make the home itself
// a root.
constexpr std::array<std::string_view, 74> kHomeRelativeRoots = {
    "/Library/Developer",
    "/Library/Caches",
    "/Library/Logs",
    "/Library/Application Support",
    "/Library/Containers",
    "/Library/Group Containers",
    "/Library/Android",
    "/Library/Unity",
    "/Library/pnpm",
    "/Library/Python",
    "/.npm",
    "/.yarn",
    "/.pnpm-store",
    "/.local/share/pnpm",
    "/.local/share/uv",
    "/.local/share/fnm",
    "/.local/share/mise",
    "/.local/bin",
    "/.corepack",
    "/.cache",
    "/.docker",
    "/.colima",
    "/.orbstack",
    "/.gradle",
    "/.android",
    "/.m2",
    "/.cocoapods",
    "/.composer",
    "/.cargo",
    "/.rustup",
    "/.nvm",
    "/.fnm",
    "/.asdf",
    "/.mise",
    "/.pyenv",
    "/.rbenv",
    "/.sdkman",
    "/.bun",
    "/.pub-cache",
    "/.dartServer",
    "/.fvm",
    "/fvm",
    "/.nuget",
    "/.dotnet",
    "/.local/share/NuGet",
    "/go/pkg",
    "/.conda",
    "/.mamba",
    "/miniconda3",
    "/anaconda3",
    "/miniforge3",
    "/mambaforge",
    "/micromamba",
    "/.local/share/mamba",
    "/.claude",
    "/.claude-mem",
    "/.cursor",
    "/.codex",
    "/.cline",
    "/.gemini",
    "/.ollama",
    "/.lmstudio",
    "/.local/share/opencode",
    "/.config/opencode",
    "/.config/manicode",
    "/.config/manicode-dev",
    "/.config/manicode-staging",
    "/.aider",
    "/.continue",
    "/.copilot",
    "/.config/goose",
    "/.local/share/goose",
    "/.local/state/goose",
    "/.Trash",
};

// On macOS /tmp and /var are links into /private. A resolved path carries the /private form, while
// one that does not exist is judged as written, so both spellings are listed.
constexpr std::array<std::string_view, 5> kAbsoluteRoots = {
    "/Library/Developer", "/private/var/folders", "/var/folders", "/tmp", "/private/tmp",
};

// Compared whole and by case, hence both "NuGet.Config" and "nuget.config". Some entries name
// folders, such as "IndexedDB".
constexpr std::array<std::string_view, 58> kProtectedFileNames = {
    "Cookies",
    "Cookies-journal",
    "Local Storage",
    "Session Storage",
    "IndexedDB",
    "WebStorage",
    "Local State",
    "Preferences",
    "TransportSecurity",
    "Trust Tokens",
    "Trust Tokens-journal",
    ".credentials.json",
    "credentials.json",
    "auth.json",
    "settings.json",
    "config.json",
    "config.yaml",
    "secrets.yaml",
    "claude_desktop_config.json",
    "opencode.json",
    "opencode.jsonc",
    "id_ed25519",
    "id_ed25519.pub",
    "id_rsa",
    "id_rsa.pub",
    "statsig",
    "session-env",
    ".claude.json",
    "usage.json",
    "quota.json",
    "state.json",
    "agents",
    "skills",
    "sessions",
    "mcp-secrets",
    "mcp-oauth-config",
    ".netrc",
    ".npmrc",
    ".pypirc",
    "token",
    "credentials.db",
    "access_tokens.db",
    "application_default_credentials.json",
    // The allowed roots' own tools keep registry tokens, repository
    // passwords and signing keys in these, next to the caches they own
    // (~/.cargo, ~/.m2, ~/.gradle, ~/.yarn, ~/.android, ~/.nuget, ...).
    "credentials",
    "credentials.toml",
    "settings.xml",
    "settings-security.xml",
    "gradle.properties",
    "config.toml",
    ".yarnrc",
    ".yarnrc.yml",
    ".git-credentials",
    ".condarc",
    "NuGet.Config",
    "nuget.config",
    "adbkey",
    "adbkey.pub",
    "debug.keystore",
};

// CredentialRoots has two arrays of eight that its constructor fills by this table's index, so a
// ninth entry needs both of them enlarged.
constexpr std::array<std::string_view, 8> kCredentialRootSuffixes = {
    "/.ssh", "/.gnupg", "/.aws", "/.azure", "/.kube", "/.config/gcloud", "/Library/Keychains", "/.local/share/keyrings",
};

// Either string is, lies below, or contains the other.
bool pathsOverlap(std::string_view path, std::string_view root) {
  // The second test catches parents: removing "/Users/ana/.config" would take the store
  // "/Users/ana/.config/gcloud" with it.
  return pathIsAtOrBelow(path, root) || pathIsAtOrBelow(root, path);
}

}  // namespace

std::vector<std::string> allowedRoots(std::string_view homeDirectory) {
  const std::string home = stringByStandardizingPath(homeDirectory);
  std::vector<std::string> roots;
  roots.reserve(kHomeRelativeRoots.size() + kAbsoluteRoots.size());
  // The suffixes are standardized already, so joined to a standardized
  // absolute home other than "/" they stay so: most requests are judged
  // against these roots, and standardizing each again was most of their cost.
  const bool joinsAsIs = home.size() > 1 && home.front() == '/';
  for (const std::string_view suffix : kHomeRelativeRoots) {
    std::string root = home;
    root.append(suffix);
    // A home of "/" is the case that needs the slower way, since joining gives "//.npm".
    roots.push_back(joinsAsIs ? std::move(root) : stringByStandardizingPath(root));
  }
  for (const std::string& root : absoluteRoots()) roots.push_back(root);
  return roots;
}

bool protectedFileNames(std::string_view lastPathComponent) {
  // Built on first use; C++ guarantees one build under concurrent first calls.
  static const std::unordered_set<std::string_view> names(kProtectedFileNames.begin(), kProtectedFileNames.end());
  return names.contains(lastPathComponent);
}

// Returned by reference to a static, so callers may hold on to it without copying.
const std::vector<std::string>& absoluteRoots() {
  static const std::vector<std::string> roots = [] {
    std::vector<std::string> standardized;
    for (const std::string_view root : kAbsoluteRoots) standardized.push_back(stringByStandardizingPath(root));
    return standardized;
  }();
  return roots;
}

bool isProtectedCredentialPath(std::string_view path, std::string_view homeDirectory) {
  const std::string standardized = stringByStandardizingPath(path);
  // A path that cannot be resolved is compared in its standardized form alone.
  const std::string resolved = posix::realpath(standardized).value_or(standardized);
  return CredentialRoots(homeDirectory).protect(standardized, resolved);
}

// Links are read here once, so an object describes the stores as they were when it was built. A
// link changed later shows only in a new object.
CredentialRoots::CredentialRoots(std::string_view homeDirectory) {
  const std::string home = stringByStandardizingPath(homeDirectory);
  for (size_t i = 0; i < kCredentialRootSuffixes.size(); ++i) {
    roots_[i] = stringByStandardizingPath(home + std::string(kCredentialRootSuffixes[i]));
    // A store that does not exist (yet) is still protected in its standardized form.
    resolvedRoots_[i] = posix::realpath(roots_[i]).value_or(roots_[i]);
  }
}

bool CredentialRoots::protect(std::string_view standardized, std::string_view resolved) const {
  for (size_t i = 0; i < roots_.size(); ++i) {
    // Each form is compared with its own kind. If "/Users/ana/.aws" links to "/data/keys", the
    // path "/data/keys/a" matches only the resolved root, and the link's own path matches the
    // standardized one.
    if (pathsOverlap(resolved, resolvedRoots_[i]) || pathsOverlap(standardized, roots_[i])) return true;
  }
  return false;
}

}  // namespace mossgate
