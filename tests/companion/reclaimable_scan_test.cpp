// The scan as a library: what a desktop app sees while it runs.

#include "companion/reclaimable_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "companion/clean_plan.h"
#include "tests/companion/developer_home.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/support/file_tree.h"

namespace {

using companiontest::kHome;
using companiontest::kPage;
using mossgate::companion::ProjectUsage;
using mossgate::companion::ReclaimableItem;
using mossgate::companion::TargetUsage;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15, a fixed "now" for ages

// Catches a target or a project delivered twice or never, or delivered with
// figures that already claim hard-link groups the rest of the scan may still
// complete; the final result settles them.
TEST(ReclaimableScanTest, EachTargetAndProjectIsDeliveredOnceAsItFinishes) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  const companiontest::DeveloperHome home;
  ASSERT_TRUE(home.ready());

  std::mutex mutex;
  std::map<std::string, std::int64_t> delivered;
  std::map<std::string, int> deliveries;
  mossgate::companion::ScanRequest request;
  request.home = kHome.string();
  request.caller = testsupport::callerFor(testsupport::kAlice);
  request.settings.projectRoots = {kHome.string()};
  request.targetMeasured = [&](const TargetUsage& usage) {
    const std::lock_guard lock(mutex);
    delivered[std::string(usage.target->id)] = usage.bytes;
    deliveries[std::string(usage.target->id)] += 1;
  };
  std::map<std::string, ProjectUsage> projects;
  std::map<std::string, int> projectDeliveries;
  request.projectMeasured = [&](const ProjectUsage& project) {
    const std::lock_guard lock(mutex);
    projects[project.path] = project;
    projectDeliveries[project.path] += 1;
  };
  const auto scan = mossgate::companion::scanReclaimable(request);

  ASSERT_FALSE(scan.projects.empty());
  ASSERT_EQ(projects.size(), scan.projects.size());
  for (const ProjectUsage& project : scan.projects) {
    SCOPED_TRACE(project.path);
    EXPECT_EQ(projectDeliveries[project.path], 1);
    EXPECT_LE(projects[project.path].bytes, project.bytes);
    EXPECT_GT(projects[project.path].bytes, 0);
    EXPECT_EQ(projects[project.path].ageDays, project.ageDays);
    EXPECT_EQ(projects[project.path].selected, project.selected);
  }

  ASSERT_EQ(deliveries.size(), scan.targets.size());
  for (const TargetUsage& usage : scan.targets) {
    const std::string id(usage.target->id);
    SCOPED_TRACE(id);
    EXPECT_EQ(deliveries[id], 1);
    EXPECT_LE(delivered[id], usage.bytes);
  }
  // go-build's only file has two links, both inside: settled at the end.
  EXPECT_EQ(delivered["go-build-cache"], 0);
  const auto goBuild = std::ranges::find(scan.targets, std::string_view("go-build-cache"),
                                         [](const TargetUsage& usage) { return usage.target->id; });
  ASSERT_NE(goBuild, scan.targets.end());
  EXPECT_EQ(goBuild->bytes, 4 * kPage);
  EXPECT_EQ(delivered["pip-cache"], 16 * kPage);
}

// Catches an age taken from the target's own folder alone, from the first
// level only, or from anything outside the target; and an age made up for
// a target that holds nothing.
TEST(ReclaimableScanTest, TargetAgeIsItsNewestEntrys) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  const companiontest::DeveloperHome home;
  ASSERT_TRUE(home.ready());
  const auto date = [](const std::filesystem::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  // Everything in pip's cache 40 days old, but one file deep inside 3 days;
  // something newer beside the cache, not in it, changes nothing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kHome / ".cache/pip")) {
    date(entry.path(), kNow - 40 * kDay);
  }
  date(kHome / ".cache/pip", kNow - 40 * kDay);
  date(kHome / ".cache/pip/http/wheel", kNow - 3 * kDay - 5);
  date(kHome / ".cache/thumbnails", kNow);
  std::filesystem::create_directories(kHome / ".nvm/versions");

  mossgate::companion::ScanRequest request;
  request.home = kHome.string();
  request.caller = testsupport::callerFor(testsupport::kAlice);
  request.settings.projectRoots = {kHome.string()};
  request.now = kNow;
  std::mutex mutex;
  std::map<std::string, std::optional<std::int64_t>> delivered;
  request.targetMeasured = [&](const TargetUsage& usage) {
    const std::lock_guard lock(mutex);
    delivered[std::string(usage.target->id)] = usage.ageDays;
  };
  const auto scan = mossgate::companion::scanReclaimable(request);
  const auto target = [&scan](std::string_view id) {
    return std::ranges::find(scan.targets, id, [](const TargetUsage& usage) { return usage.target->id; });
  };
  const struct {
    std::string_view id;
    std::optional<std::int64_t> ageDays;
  } cases[] = {
      {"pip-cache", 3},
      {"nvm-versions", std::nullopt},  // present, but empty: only what is in it would go
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.id);
    const auto usage = target(expected.id);
    ASSERT_NE(usage, scan.targets.end());
    EXPECT_EQ(usage->ageDays, expected.ageDays);
    EXPECT_EQ(delivered[std::string(expected.id)], expected.ageDays);
  }
  EXPECT_EQ(target("pip-cache")->lastModified, kNow - 3 * kDay - 5);
}

// Catches figures of one selection that depend on who gives them: a file
// hard-linked from two targets counted in the first one measured, though
// cleaning that one alone frees none of it, so that a row, the selection
// (the widget's figure) or the quick clean (its button's) says more than a
// dry run of the same items; and an unticked row still in the selection.
TEST(ReclaimableScanTest, OneSelectionHasOneFigureWhoeverGivesIt) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  const companiontest::DeveloperHome home;
  ASSERT_TRUE(home.ready());
  // pip's cache (selected, quick clean) shares a file with the Rust
  // toolchains (neither), and another with the pnpm store (selected only).
  const auto linked = [](const char* first, const char* second, int pages) {
    testsupport::makeFile(kHome / first, std::string(static_cast<size_t>(pages * kPage), 'l'));
    std::filesystem::create_directories((kHome / second).parent_path());
    std::filesystem::create_hard_link(kHome / first, kHome / second);
    for (const auto& path : {kHome / first, kHome / second, (kHome / second).parent_path()}) {
      ASSERT_EQ(::lchown(path.c_str(), testsupport::kAlice, testsupport::kAlice), 0) << path;
    }
  };
  linked(".rustup/toolchains/stable/lib/libstd.so", ".cache/pip/wheels/libstd.so", 5);
  linked(".local/share/pnpm/store/v3/files/aa/index.js", ".cache/pip/wheels/index.js", 7);
  for (const char* folder : {".local/share/pnpm/store/v3/files", ".local/share/pnpm/store/v3",
                             ".local/share/pnpm/store", ".local/share/pnpm", ".local/share", ".local"}) {
    ASSERT_EQ(::lchown((kHome / folder).c_str(), testsupport::kAlice, testsupport::kAlice), 0) << folder;
  }

  mossgate::companion::ScanRequest request;
  request.home = kHome.string();
  request.caller = testsupport::callerFor(testsupport::kAlice);
  request.settings.projectRoots = {kHome.string()};
  request.settings.untickedIds = {(kHome / "code/python-stale").string()};
  request.now = std::time(nullptr);
  const auto scan = mossgate::companion::scanReclaimable(request);
  // What a dry run of exactly these items says: they alone, measured again.
  const auto dryRun = [](const std::vector<ReclaimableItem>& items) {
    return mossgate::companion::planForItems(kHome.string(), items, SIZE_MAX).bytes();
  };
  const auto target = [&scan](std::string_view id) {
    const auto found = std::ranges::find(scan.targets, id, [](const TargetUsage& usage) { return usage.target->id; });
    EXPECT_NE(found, scan.targets.end()) << id;
    return *found;
  };

  EXPECT_EQ(target("pip-cache").bytes, 16 * kPage);
  EXPECT_EQ(scan.bytesFreedBy(scan.itemsOf({"pip-cache", "pnpm-store"})), (16 + 7) * kPage);  // the shared file once
  EXPECT_EQ(scan.bytesFreedBy(scan.itemsOf({"pip-cache", "rustup-toolchains"})),
            target("rustup-toolchains").bytes + (16 + 5) * kPage);
  EXPECT_EQ(scan.selectedBytes(), dryRun(scan.selectedItems()));
  EXPECT_EQ(scan.quickCleanBytes(), dryRun(scan.quickCleanItems()));
  for (const TargetUsage& usage : scan.targets) {
    EXPECT_EQ(usage.bytes, dryRun(usage.items)) << usage.target->id;
  }
  for (const ProjectUsage& project : scan.projects) {
    EXPECT_EQ(project.bytes, dryRun(project.buildFolders)) << project.path;
    EXPECT_EQ(project.selected, project.path.ends_with("-stale") && !project.path.ends_with("python-stale"))
        << project.path;
  }
  for (const ReclaimableItem& item : scan.selectedItems()) {
    EXPECT_FALSE(item.path.starts_with((kHome / "code/python-stale").string())) << item.path;
  }
}

// Catches a look inside that is not the walk's own: a part missing or
// mis-sized, an age taken from the folder's own date instead of the newest
// thing in it, a hard-link group counted in a part that holds only some of
// its links, a symbolic link followed; and a target of many items or a
// project that does not show its items.
TEST(ReclaimableScanTest, LookingInsideShowsTheLargestPartsWithTheirOwnAges) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  const companiontest::DeveloperHome home;
  ASSERT_TRUE(home.ready());
  const std::filesystem::path pip = kHome / ".cache/pip";
  testsupport::makeFile(pip / "wheels/a", std::string(3 * kPage, 'w'));
  std::filesystem::create_hard_link(pip / "wheels/a", pip / "wheels/b");
  const auto date = [](const std::filesystem::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pip)) {
    date(entry.path(), kNow - 40 * kDay);
    ASSERT_EQ(::lchown(entry.path().c_str(), testsupport::kAlice, testsupport::kAlice), 0);
  }
  date(pip / "http/wheel", kNow - 2 * kDay);

  mossgate::companion::ScanRequest request;
  request.home = kHome.string();
  request.caller = testsupport::callerFor(testsupport::kAlice);
  request.settings.projectRoots = {kHome.string()};
  request.now = kNow;
  const auto scan = mossgate::companion::scanReclaimable(request);
  const auto itemsOf = [&scan](std::string_view id) {
    const auto found = std::ranges::find(scan.targets, id, [](const TargetUsage& usage) { return usage.target->id; });
    return found == scan.targets.end() ? std::vector<ReclaimableItem>{} : found->items;
  };
  struct Part {
    std::string path;
    bool filesTogether;
    std::int64_t bytes;
    std::int64_t lastModified;
    bool operator==(const Part&) const = default;
  };
  const auto parts = [](const std::vector<ReclaimableItem>& items) {
    std::vector<Part> shown;
    for (const auto& part : mossgate::companion::partsInside(items)) {
      shown.push_back({part.path, part.filesTogether, part.bytes, part.lastModified});
    }
    return shown;
  };
  const std::string at = kHome.string();
  // pip: its two folders and, together, its one file (a link, not followed).
  EXPECT_EQ(parts(itemsOf("pip-cache")), (std::vector<Part>{{at + "/.cache/pip/http", false, 16 * kPage, kNow - 2 * kDay},
                                                            {at + "/.cache/pip/wheels", false, 3 * kPage, kNow - 40 * kDay},
                                                            {at + "/.cache/pip", true, 0, kNow - 40 * kDay}}));
  // go-build's one file is linked from both of its folders: neither frees it alone.
  for (const Part& part : parts(itemsOf("go-build-cache"))) EXPECT_EQ(part.bytes, 0) << part.path;
  // Many items: the items themselves.
  const auto trash = parts(itemsOf("trash"));
  ASSERT_EQ(trash.size(), 3u);
  EXPECT_EQ(trash.front().path, at + "/.local/share/Trash/files/folder");
  const auto project = std::ranges::find(scan.projects, at + "/code/web-stale", &ProjectUsage::path);
  ASSERT_NE(project, scan.projects.end());
  std::vector<std::string> folders;
  for (const Part& part : parts(project->buildFolders)) folders.push_back(part.path.substr(project->path.size() + 1));
  EXPECT_EQ(folders, (std::vector<std::string>{"node_modules", ".next", "dist"}));
}

}  // namespace
