/*
 * Fills a directory with made-up caches, projects and documents for the scan benchmark to measure.
 * Both generators work through a writer that creates files and folders and counts them in the
 * HomeShape the caller gets back. Names and sizes follow from loop indexes alone, so the same
 * arguments on an empty directory give the same tree. Failed opens, links and folders are left out
 * of the counts rather than reported. The .generated marker is written last, so a run cut short
 * leaves none.
 */
#include "bench/scan/bench_home.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace scanbench {

namespace fs = std::filesystem;

namespace {

// Plain system calls: a million files through iostreams takes minutes longer.
class Writer {
 public:
  explicit Writer(HomeShape& shape) : shape_(shape) {}

  void directory(const fs::path& path) {
    std::error_code ignored;
    // One call counts once, even when it also creates missing parents: the first folder of a
    // spread may make both root and d0 but adds 1.
    if (fs::create_directories(path, ignored)) ++shape_.directories;
  }

  void file(const fs::path& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A missing parent folder ends up here, so directory has to run before file.
    if (fd < 0) return;
    size_t written = 0;
    while (written < bytes) {
      const ssize_t wrote = ::write(fd, payload_.data(), std::min(payload_.size(), bytes - written));
      if (wrote <= 0) break;
      written += static_cast<size_t>(wrote);
    }
    (void)::close(fd);
    ++shape_.files;
  }

  // `count` files in folders of `perFolder`, sizes varied by their number.
  void spread(const fs::path& root, int count, int perFolder, size_t largest) {
    for (int i = 0; i < count; ++i) {
      // With 100 to a folder, file 205 becomes d2/f5; each folder is made when its first file
      // comes up.
      const fs::path folder = root / ("d" + std::to_string(i / perFolder));
      if (i % perFolder == 0) directory(folder);
      // With largest at 9000 the first sizes are 0, 7919 and 6838. The product is computed as an
      // int, so count has to stay below about 271,000, and largest above zero.
      file(folder / ("f" + std::to_string(i % perFolder)), static_cast<size_t>((i * 7919) % largest));
    }
  }

  void link(const fs::path& existing, const fs::path& path) {
    std::error_code ignored;
    fs::create_hard_link(existing, path, ignored);
    if (!ignored) ++shape_.files;
  }

 private:
  HomeShape& shape_;
  std::string payload_ = std::string(64 * 1024, 'b');
};

void project(Writer& write, const fs::path& root, int number, int buildFiles) {
  const int sources = std::min(40, buildFiles / 2);
  write.directory(root / "src");
  for (int i = 0; i < sources; ++i) write.file(root / "src" / ("m" + std::to_string(i)), 1500);
  // Half the projects are Node, a quarter Rust and a quarter Python: 100, 50 and 50 of the large
  // home's 200.
  switch (number % 4) {
    case 0:
    case 1:
      write.file(root / "package.json", 300);
      write.spread(root / "node_modules", buildFiles, 20, 6000);
      // An inner node_modules, below the point where the benchmark's find -prune stops.
      write.directory(root / "node_modules/d0/node_modules");
      write.file(root / "node_modules/d0/node_modules/nested.js", 900);
      break;
    case 2:
      write.file(root / "Cargo.toml", 200);
      write.spread(root / "target", buildFiles, 50, 40000);
      break;
    case 3:
      write.file(root / "pyproject.toml", 200);
      write.directory(root / ".venv");
      write.file(root / ".venv/pyvenv.cfg", 100);
      // The two folders share buildFiles between them: 300 gives 260 files here and 40 in
      // __pycache__, one per source.
      write.spread(root / ".venv/lib", buildFiles - sources, 40, 8000);
      write.spread(root / "pkg/__pycache__", sources, 40, 3000);
      break;
  }
}

}  // namespace

HomeShape generateLargeHome(const fs::path& home, double scale) {
  HomeShape shape;
  Writer write(shape);
  // Rounds down but never below 1: at scale 0.12, 5000 becomes 600.
  const auto scaled = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };
  std::fprintf(stderr, "generating about %d files under %s ...\n", scaled(1000000), home.c_str());
  const char* const tools[] = {"pip", "go-build", "JetBrains", "mozilla", "chromium", "thumbnails", "yarn", "pnpm",
                               "ms-playwright", "bazel", "ccache", "sccache", "huggingface", "torch"};
  for (int i = 0; i < 40; ++i) {
    // 14 is the length of tools; the other 26 caches are named tool-14 to tool-39.
    const std::string tool = i < 14 ? tools[i] : "tool-" + std::to_string(i);
    write.spread(home / ".cache" / tool, scaled(5000), 100, 9000);
  }
  write.spread(home / ".npm/_cacache/content-v2", scaled(100000), 256, 12000);
  write.spread(home / ".cargo/registry/src/index", scaled(100000), 64, 9000);
  write.spread(home / "go/pkg/mod/cache/download", scaled(100000), 128, 9000);
  // Hard links: within the caches (counted once) and into documents (not freed).
  write.directory(home / "Documents");
  // Folder d1 exists only if pip got more than 100 files; otherwise these links fail and are not
  // counted.
  for (int i = 0; i < scaled(1000); ++i) {
    write.link(home / ".cache/pip/d0/f0", home / ".cache/pip/d1" / ("again-" + std::to_string(i)));
  }
  write.link(home / ".cache/JetBrains/d0/f1", home / "Documents/kept.db");
  for (int number = 0; number < 200; ++number) {
    project(write, home / "code" / ("project-" + std::to_string(number)), number, scaled(2000));
    shape.projects += 1;
  }
  // Tops the home up to the target, less one for the .generated file. At scale 1 the steps above
  // make 909,351 files, so 90,648 go here and the total is 1,000,000. At tiny scales the fixed 200
  // projects can push the sum past the target, and max then keeps the count at zero.
  write.spread(home / "Documents/archive", std::max(0, scaled(1000000) - static_cast<int>(shape.files) - 1), 500,
               20000);
  write.file(home / ".generated", 9);
  return shape;
}

HomeShape generateFixtureHome(const fs::path& home) {
  HomeShape shape;
  Writer write(shape);
  for (const char* tool : {"pip", "go-build", "JetBrains", "ms-playwright", "fontconfig", "yarn"}) {
    write.spread(home / ".cache" / tool, 200, 50, 30000);
  }
  write.spread(home / ".cache/thumbnails/normal", 300, 300, 20000);
  write.spread(home / ".cache/mozilla/firefox/abc.default/cache2", 400, 100, 30000);
  write.spread(home / ".cache/chromium/Default/Cache", 400, 100, 30000);
  write.spread(home / ".npm/_cacache", 300, 100, 20000);
  write.spread(home / ".cargo/registry/src", 300, 100, 20000);
  write.spread(home / ".config/Code/Cache", 100, 100, 20000);
  write.directory(home / ".local/share/Trash/files");
  write.directory(home / ".local/share/Trash/info");
  for (int i = 0; i < 20; ++i) {
    write.file(home / ".local/share/Trash/files" / ("old-" + std::to_string(i)), 50000);
    write.file(home / ".local/share/Trash/info" / ("old-" + std::to_string(i) + ".trashinfo"), 80);
  }
  // Eight projects cover each of the four cases in project twice.
  for (int number = 0; number < 8; ++number) project(write, home / "code" / ("project-" + std::to_string(number)), number, 300);
  // project does not touch this count, so it has to match the loop bound above.
  shape.projects = 8;
  write.file(home / ".generated", 9);
  return shape;
}

}  // namespace scanbench
