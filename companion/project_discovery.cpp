#include "companion/project_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/posix/directory_flags.h"
#include "platform/posix/unique_fd.h"
#include "removal/directory_reader.h"

namespace mossgate::companion {

namespace {

using SharedFd = std::shared_ptr<const posix::UniqueFd>;

constexpr size_t kDeepest = 256;  // folders below a root; deeper is not a project layout

// Files whose presence makes a folder a project of its own.
constexpr std::array<std::string_view, 14> kProjectMarkers = {
    "package.json", "Cargo.toml",       "pyproject.toml", "setup.py",       "setup.cfg",
    "requirements.txt", "build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts",
    "CMakeLists.txt", "pom.xml",        "go.mod",         "Makefile",
};

// Python's byte code and test tools' caches, wherever they lie.
constexpr std::array<std::string_view, 4> kAlwaysBuildFolders = {"__pycache__", ".tox", ".mypy_cache", ".pytest_cache"};

struct FolderEntry {
  std::string name;
  bool isDirectory = false;
  auto operator<=>(const FolderEntry&) const = default;
};

// What the files next to a candidate folder say about it. The same name can be build output in one
// place and source in another, so most rules need one of these flags.
struct Beside {
  bool packageJson = false;
  bool cargoToml = false;
  bool maven = false;  // pom.xml: Maven builds into target/
  bool gradle = false;
  bool python = false;  // pyproject.toml or setup.py: a package that builds a dist/
  bool anyMarker = false;
};

Beside markersOf(const std::vector<FolderEntry>& entries) {
  Beside beside;
  for (const auto& [name, isDirectory] : entries) {
    if (isDirectory) continue;
    beside.packageJson |= name == "package.json";
    beside.cargoToml |= name == "Cargo.toml";
    beside.maven |= name == "pom.xml";
    beside.gradle |= name == "build.gradle" || name == "build.gradle.kts" || name == "settings.gradle" ||
                     name == "settings.gradle.kts";
    beside.python |= name == "pyproject.toml" || name == "setup.py";
    beside.anyMarker |= std::ranges::find(kProjectMarkers, name) != kProjectMarkers.end();
  }
  return beside;
}

bool holdsFile(int directory, const std::string& name, const char* file) {
  // O_PATH is enough for a lookup inside the folder and does not need read permission on it.
  posix::UniqueFd inner(::openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  return inner && ::fstatat(inner.get(), file, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// The rule that makes the folder `name` inside `directory` a build folder, or nothing.
std::optional<std::string_view> buildFolderRule(int directory, const std::string& name, const Beside& beside) {
  for (const std::string_view always : kAlwaysBuildFolders) {
    if (name == always) return always;
  }
  if (beside.packageJson) {
    if (name == "node_modules") return "node_modules";
    if (name == ".next") return ".next";
    if (name == ".nuxt") return ".nuxt";
    if (name == ".angular") return ".angular";
  }
  // The name alone is not enough: a target/ beside only a package.json falls through to the
  // CMakeCache.txt test.
  if ((beside.cargoToml || beside.maven) && name == "target") return "target";
  if (beside.gradle && name == ".gradle") return ".gradle";
  if (beside.gradle && name == "build") return "build";
  if ((beside.packageJson || beside.python) && name == "dist") return "dist";
  if ((name == ".venv" || name == "venv") && holdsFile(directory, name, "pyvenv.cfg")) return "pyvenv.cfg";
  // This comes last because it accepts whatever the folder is called and costs an open for each
  // subfolder that no earlier rule matched.
  if (holdsFile(directory, name, "CMakeCache.txt")) return "CMakeCache.txt";
  return std::nullopt;
}

struct Pending {
  // The folder is opened by name relative to this descriptor, so a renamed or replaced ancestor
  // cannot redirect the walk. The parent stays open until its last waiting child has let go of it.
  SharedFd parent;
  std::string name;
  std::string path;
  std::uint64_t mountId = 0;
  size_t depth = 0;
  std::optional<size_t> project;  // the nearest enclosing project
};

std::optional<std::uint64_t> mountIdAt(int directory, const char* name, int flags) {
  struct statx where {};
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &where) != 0) return std::nullopt;
  return where.stx_mnt_id;
}

class Discovery {
 public:
  explicit Discovery(const DiscoveryOptions& options) : options_(options) {}

  std::vector<DiscoveredProject> run() {
    for (const std::string& root : options_.roots) walkRoot(root);
    std::vector<DiscoveredProject> found;
    for (DiscoveredProject& project : projects_) {
      if (project.buildFolders.empty()) continue;
      std::ranges::sort(project.buildFolders, {}, &BuildFolder::path);
      found.push_back(std::move(project));
    }
    // Sorting also brings equal paths together, which unique needs because it only compares
    // neighbours.
    std::ranges::sort(found, {}, &DiscoveredProject::path);
    // Two roots that overlap find the same project twice.
    const auto [first, last] = std::ranges::unique(found, {}, &DiscoveredProject::path);
    found.erase(first, last);
    return found;
  }

 private:
  void walkRoot(const std::string& root) {
    const auto rootFd = std::make_shared<const posix::UniqueFd>(::open(root.c_str(), posix::kOpenDirectoryToRead & ~O_NOFOLLOW));
    if (!rootFd->valid()) return;
    const auto mountId = mountIdAt(rootFd->get(), "", AT_EMPTY_PATH);
    if (!mountId) return;
    stack_.push_back({rootFd, ".", root, *mountId, 0, std::nullopt});
    while (!stack_.empty()) {
      Pending next = std::move(stack_.back());
      stack_.pop_back();
      readFolder(std::move(next));
    }
  }

  void readFolder(Pending folder) {
    posix::UniqueFd directory(::openat(folder.parent->get(), folder.name.c_str(), posix::kOpenDirectoryToRead));
    folder.parent.reset();
    if (!directory) return;
    // Another file system mounted here is not the user's project tree.
    if (mountIdAt(directory.get(), "", AT_EMPTY_PATH) != folder.mountId) return;
    if (options_.foldersRead != nullptr) options_.foldersRead->fetch_add(1, std::memory_order_relaxed);

    const auto entries = entriesOf(directory.get());
    const Beside beside = markersOf(entries);
    std::optional<size_t> project = folder.project;
    if (beside.anyMarker) project = newProject(folder.path);
    if (project) noteModified(*project, directory.get(), nullptr);

    const auto shared = std::make_shared<const posix::UniqueFd>(std::move(directory));
    for (const auto& [name, isDirectory] : entries) {
      const std::string path = folder.path + "/" + name;
      if (!isDirectory) {
        if (project) noteModified(*project, shared->get(), name.c_str());
        continue;
      }
      if (const auto rule = buildFolderRule(shared->get(), name, beside)) {
        if (mountIdAt(shared->get(), name.c_str(), 0) != folder.mountId) continue;
        if (!project) project = newProject(folder.path);  // a loose __pycache__ belongs to its folder
        projects_[*project].buildFolders.push_back({path, *rule});
        continue;
      }
      if (name.starts_with('.') || folder.depth + 1 > kDeepest) continue;
      if (std::ranges::find(options_.skipped, path) != options_.skipped.end()) continue;
      stack_.push_back({shared, name, path, folder.mountId, folder.depth + 1, project});
    }
  }

  // A folder's entries, sorted by name, each known to be a folder or not;
  // where the file system does not say, it is looked at, without following
  // a link.
  std::vector<FolderEntry> entriesOf(int directory) {
    std::vector<FolderEntry> entries;
    while (reader_.read(directory, batch_) == 0 && !batch_.empty()) {
      for (const removal::DirectoryEntry& entry : batch_) {
        bool isDirectory = entry.kind == removal::EntryKind::directory;
        if (entry.kind == removal::EntryKind::unknown) {
          const std::string name(entry.name);
          struct stat status {};
          if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
          isDirectory = S_ISDIR(status.st_mode);
        }
        entries.push_back({std::string(entry.name), isDirectory});
      }
    }
    std::ranges::sort(entries);
    return entries;
  }

  size_t newProject(const std::string& path) {
    // The index returned stays valid as the vector grows, where a reference or pointer might not.
    projects_.emplace_back();
    projects_.back().path = path;
    return projects_.size() - 1;
  }

  // A link's own time says nothing of the project's work: links are left out.
  void noteModified(size_t project, int directory, const char* name) {
    struct stat status {};
    const int flags = name == nullptr ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(directory, name == nullptr ? "" : name, &status, flags) != 0 || S_ISLNK(status.st_mode)) return;
    projects_[project].lastModified = std::max<std::int64_t>(projects_[project].lastModified, status.st_mtim.tv_sec);
  }

  const DiscoveryOptions& options_;
  std::vector<DiscoveredProject> projects_;
  std::vector<Pending> stack_;  // depth first keeps few descriptors open
  removal::DirectoryReader reader_;
  std::vector<removal::DirectoryEntry> batch_;
};

}  // namespace

std::vector<DiscoveredProject> discoverProjects(const DiscoveryOptions& options) { return Discovery(options).run(); }

}  // namespace mossgate::companion
