/*
 * Builds a fake home on a fresh tmpfs, in an order that matters. The files are written first, then
 * the whole tree is given to alice and dated now, and then the stale projects are dated back.
 * Root's own pieces and the nested mount come last, so that the ownership pass does not reach
 * them. Any failure on the way leaves ready() false, and the destructor takes the mounts away
 * again.
 */
#include "tests/companion/developer_home.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/helper/removal/private_accounts.h"
#include "tests/support/file_tree.h"

namespace companiontest {

namespace {

namespace fs = std::filesystem;

// 90 x 86400 = 7,776,000 seconds.
constexpr std::time_t kStaleSeconds = 90 * 86400;

// Fills whole pages so that a file's length equals the space it takes: page(path, 16) writes 16 x
// 4096 = 65,536 bytes.
void page(const fs::path& path, int pages = 1) {
  testsupport::makeFile(path, std::string(static_cast<size_t>(pages * kPage), 'm'));
}

// Gives the tree to alice and, for a stale project, dates every entry back.
void settle(const fs::path& root, std::time_t modified) {
  // Access time and modification time, both set to the same second.
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  // The iterator does not descend through symbolic links and does not yield root itself, which is
  // why root gets its own two calls after the loop. Changing an entry's owner or times leaves its
  // parent's modification time alone, so directories already dated stay so.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // lchown() and AT_SYMLINK_NOFOLLOW act on a link itself; otherwise pip/link-out would pass the
    // change on to the document it points to.
    EXPECT_EQ(::lchown(entry.path().c_str(), testsupport::kAlice, testsupport::kAlice), 0) << entry.path();
    EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
  }
  EXPECT_EQ(::chown(root.c_str(), testsupport::kAlice, testsupport::kAlice), 0);
  EXPECT_EQ(::utimensat(AT_FDCWD, root.c_str(), times, 0), 0);
}

void layOutTools() {
  page(kHome / ".cache/pip/http/wheel", 16);
  // The target is written only further down; a symbolic link may be made before what it points to
  // exists.
  testsupport::makeLink(kHome / "Documents/precious.txt", kHome / ".cache/pip/link-out");
  page(kHome / ".cache/go-build/aa/object", 4);
  fs::create_directories(kHome / ".cache/go-build/bb");
  // Two names for one file of 4 pages: a right total counts 16,384 bytes here, not 32,768.
  fs::create_hard_link(kHome / ".cache/go-build/aa/object", kHome / ".cache/go-build/bb/object");
  page(kHome / ".cache/JetBrains/index/names");
  page(kHome / ".cache/JetBrains/index/notes.db", 2);
  page(kHome / ".cache/ms-playwright/chromium/chrome", 8);
  page(kHome / ".cache/thumbnails/normal/a.png");
  page(kHome / ".cache/fontconfig/cache-1");
  page(kHome / ".npm/_cacache/index", 2);
  page(kHome / ".npm/_npx/1f2e/package.json");
  page(kHome / ".cargo/registry/src/index/serde/lib.rs");
  page(kHome / ".cargo/registry/cache/index/serde.crate");
  page(kHome / ".cargo/credentials.toml");
  page(kHome / "go/pkg/mod/cache/download/x.zip");
  page(kHome / "go/pkg/mod/example.com/m@v1.0.0/go.mod");
  page(kHome / ".config/Code/Cache/data_0");
  page(kHome / ".rustup/toolchains/stable/bin/rustc", 3);
  page(kHome / ".m2/settings.xml");
  page(kHome / ".gradle/gradle.properties");
  page(kHome / "Documents/precious.txt");
  // The second name keeps the data alive, so removing the one in the JetBrains cache frees none of
  // its 8192 bytes. The hard link needs both the file and the Documents folder to exist already.
  fs::create_hard_link(kHome / ".cache/JetBrains/index/notes.db", kHome / "Documents/notes.db");
  page(kHome / ".local/share/Trash/files/old.txt");
  page(kHome / ".local/share/Trash/info/old.txt.trashinfo");
  page(kHome / ".local/share/Trash/files/folder/a");
  page(kHome / ".local/share/Trash/info/folder.trashinfo");
  page(kHome / ".local/share/Trash/info/ghost.trashinfo");
}

void layOutProjects() {
  const fs::path code = kHome / "code";
  page(code / "web-stale/package.json");
  page(code / "web-stale/node_modules/left-pad/index.js", 2);
  page(code / "web-stale/node_modules/left-pad/package.json");  // a project of its own, were it entered
  page(code / "web-stale/node_modules/left-pad/node_modules/inner/index.js");
  page(code / "web-stale/.next/cache/page");
  page(code / "web-stale/dist/app.js");
  page(code / "web-stale/src/app.ts");
  page(code / "web-recent/package.json");
  page(code / "web-recent/node_modules/react/index.js", 2);
  page(code / "rust-stale/Cargo.toml");
  page(code / "rust-stale/src/main.rs");
  page(code / "rust-stale/target/debug/app", 4);
  page(code / "rust-recent/Cargo.toml");
  page(code / "rust-recent/target/debug/app");
  page(code / "python-stale/pyproject.toml");
  page(code / "python-stale/.venv/pyvenv.cfg");
  page(code / "python-stale/.venv/lib/site.py");
  page(code / "python-stale/pkg/__pycache__/m.pyc");
  page(code / "python-stale/.pytest_cache/v");
  page(code / "python-stale/.mypy_cache/x");
  page(code / "python-stale/.tox/py/x");
  page(code / "gradle-stale/build.gradle");
  page(code / "gradle-stale/.gradle/x");
  page(code / "gradle-stale/build/classes/A.class");
  page(code / "cmake-stale/CMakeLists.txt");
  page(code / "cmake-stale/out/CMakeCache.txt");
  page(code / "cmake-stale/out/app");
  page(code / "loose/dist/x");   // no marker: not build output
  page(code / "notes/target/x");  // no Cargo.toml beside it
  // Only the empty mount point for now. It is settled with the project, and the file system is
  // mounted over it afterwards.
  fs::create_directories(code / "web-stale/mounted");
}

}  // namespace

DeveloperHome::DeveloperHome() {
  // Makes /Users exist as a mount point. The new tmpfs then hides whatever is below it, so the
  // home has to be created a second time after the mount.
  fs::create_directories(kHome);
  // huge=never keeps tmpfs from backing files with huge pages, which would make allocated sizes
  // larger than the pages written.
  if (::mount("developer-home", "/Users", "tmpfs", 0, "mode=0755,huge=never") != 0) {
    ADD_FAILURE() << "cannot mount a tmpfs at /Users";
    return;
  }
  fs::create_directories(kHome);
  layOutTools();
  layOutProjects();
  const std::time_t now = std::time(nullptr);
  // The whole home first, the stale projects second: the other way round, this pass would date
  // them back to now.
  settle(kHome, now);
  for (const char* stale : {"web-stale", "rust-stale", "python-stale", "gradle-stale", "cmake-stale"}) {
    settle(kHome / "code" / stale, now - kStaleSeconds);
  }
  // Root's: a folder inside a project alice cannot empty, and one in her cache she cannot read.
  page(kHome / "code/rust-stale/target/root-owned/lib.rlib");
  // Written after settle(), so this file and the root-owned folder above stay root's. Adding that
  // folder renews the date of rust-stale/target but not of rust-stale itself.
  page(kHome / ".cache/thumbnails/locked/secret");
  EXPECT_EQ(::chmod((kHome / ".cache/thumbnails/locked").c_str(), 0700), 0);
  // Another file system inside a project, holding a project of its own: never entered.
  if (::mount("project-mount", (kHome / "code/web-stale/mounted").c_str(), "tmpfs", 0, "mode=0755") != 0) {
    ADD_FAILURE() << "cannot mount inside the project";
    return;
  }
  page(kHome / "code/web-stale/mounted/package.json");
  page(kHome / "code/web-stale/mounted/node_modules/z/index.js");
  // HasFailure() covers the whole running test, so a failed EXPECT in settle() or an earlier
  // failure in the test also keeps this false. The early returns above leave it at its initial
  // false.
  ready_ = !::testing::Test::HasFailure();
}

// The inner mount goes first because it lies on the outer one. MNT_DETACH lets both go even if
// something still holds a file open there.
DeveloperHome::~DeveloperHome() {
  (void)::umount2((kHome / "code/web-stale/mounted").c_str(), MNT_DETACH);
  (void)::umount2("/Users", MNT_DETACH);
}

}  // namespace companiontest
