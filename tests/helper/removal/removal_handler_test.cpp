// Runs in a private root (tests/support): /Users/dev is laid out for real.

#include "helper/removal/removal_handler.h"

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/admission/path_allowlist.h"
#include "helper/removal/covering_items.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/oslog/logger.h"
#include "tests/helper/admission/dev_home.h"

namespace mossgate {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::entryExists;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;

struct Reply {
  int calls = 0;
  bool success = false;
  std::optional<std::string> message;
  std::vector<std::string> rejected;
};

Reply removePaths(const std::vector<std::string>& paths) {
  Reply reply;
  handleRemovePaths(paths, [&reply](bool success, std::optional<std::string> message,
                                    std::vector<std::string> rejected) {
    ++reply.calls;
    reply.success = success;
    reply.message = std::move(message);
    reply.rejected = std::move(rejected);
  });
  EXPECT_EQ(reply.calls, 1) << "the reply must be called exactly once";
  return reply;
}

std::vector<std::string> refusedPaths(int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) paths.push_back("/Users/dev/Documents/P" + std::to_string(i));
  return paths;
}

class RemovalHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { oslog::setSink([](const oslog::LogRecord&) {}); }
  void TearDown() override {
    for (const char* mount : mounts_) (void)::umount2(mount, MNT_DETACH);
    oslog::setSink(nullptr);
  }
  // A directory the removal cannot take away: a mount point, never entered.
  void makeBusyDirectory(const char* path) {
    makeDirectory(path);
    ASSERT_EQ(::mount("busy", path, "tmpfs", 0, nullptr), 0);
    mounts_.push_back(path);
  }

  testing::DevHome home;

 private:
  std::vector<const char*> mounts_;
};

// Catches a wrong reply when nothing at all was asked for.
TEST_F(RemovalHandlerTest, EmptyRequestDeletesNothing) {
  const Reply reply = removePaths({});
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message, "No paths to delete.");
  EXPECT_THAT(reply.rejected, IsEmpty());
}

// Catches a summary with the wrong form, count, bullet list or tail when
// nothing was admitted, and any file-system change in that case.
TEST_F(RemovalHandlerTest, NothingAdmittedSummarisesRefusalsInFormB) {
  const struct {
    int refused;
    const char* message;
  } cases[] = {
      {2, "None of the 2 path(s) are on the privileged allowlist:\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2"},
      {5, "None of the 5 path(s) are on the privileged allowlist:\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2\n\u2022 /Users/dev/Documents/P3\n\u2022 /Users/dev/Documents/P4\n"
          "\u2022 /Users/dev/Documents/P5"},
      {7, "None of the 7 path(s) are on the privileged allowlist:\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2\n\u2022 /Users/dev/Documents/P3\n\u2022 /Users/dev/Documents/P4\n"
          "\u2022 /Users/dev/Documents/P5\n\u2026and 2 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    const Reply reply = removePaths(refusedPaths(c.refused));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_EQ(reply.rejected, refusedPaths(c.refused));
  }
  EXPECT_TRUE(fs::exists("/Users/dev/Documents/thesis.tex"));
}

// Catches a form A summary with the wrong counts, bullets or tail.
TEST_F(RemovalHandlerTest, SomethingAdmittedSummarisesRefusalsInFormA) {
  const struct {
    int refused;
    const char* message;
  } cases[] = {
      {3, "3 path(s) rejected by allowlist (deleted 2):\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2\n\u2022 /Users/dev/Documents/P3"},
      {4, "4 path(s) rejected by allowlist (deleted 2):\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2\n\u2022 /Users/dev/Documents/P3\n\u2026and 1 more"},
      {5, "5 path(s) rejected by allowlist (deleted 2):\n\u2022 /Users/dev/Documents/P1\n"
          "\u2022 /Users/dev/Documents/P2\n\u2022 /Users/dev/Documents/P3\n\u2026and 2 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    makeFile("/Users/dev/.npm/_cacache/a");
    std::vector<std::string> paths = refusedPaths(c.refused);
    paths.insert(paths.begin() + 1, "/Users/dev/.npm/_cacache");
    paths.push_back("/Users/dev/.gradle/never-existed");  // admitted and counted, though missing
    const Reply reply = removePaths(paths);
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_EQ(reply.rejected, refusedPaths(c.refused));
    EXPECT_FALSE(entryExists("/Users/dev/.npm/_cacache"));
  }
}

// Catches a handler that reports missing paths, fails on duplicates, or
// follows a dangling link: all of these are simply nothing to remove.
TEST_F(RemovalHandlerTest, AdmittedPathsAreRemovedOnceAndMissingOnesSkipped) {
  makeFile("/Users/dev/.gradle/caches/modules/jar");
  makeFile("/Users/dev/Library/Caches/com.example.app/blob");
  const Reply reply = removePaths({"/Users/dev/.gradle/caches", "/Users/dev/Library/Caches/com.example.app",
                                   "/Users/dev/.gradle/caches", "/Users/dev/.npm/dangling",
                                   "/Users/dev/.yarn/not-there"});
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.message, std::nullopt);
  EXPECT_THAT(reply.rejected, IsEmpty());
  EXPECT_FALSE(entryExists("/Users/dev/.gradle/caches"));
  EXPECT_FALSE(entryExists("/Users/dev/Library/Caches/com.example.app"));
  EXPECT_TRUE(entryExists("/Users/dev/.npm/dangling"));
  EXPECT_TRUE(fs::is_directory("/Users/dev/Library/Caches"));
}

// Catches failure lines that quote the client's string instead of the
// canonical path, stop the batch, or join wrongly with the summary.
TEST_F(RemovalHandlerTest, FailuresAreListedBeforeTheSummaryAndTheBatchGoesOn) {
  makeBusyDirectory("/Users/dev/.npm/busy1");
  makeBusyDirectory("/Users/dev/.cargo/busy2");
  makeFile("/Users/dev/.yarn/cache/x");
  makeLink("/Users/dev/.cargo/busy2", "/Users/dev/.cache/busy-link");

  const Reply reply = removePaths({"/Users/dev/.npm//busy1/", "/Users/dev/.ssh", "/Users/dev/.yarn/cache",
                                   "/Users/dev/.cache/busy-link"});
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message,
            "/Users/dev/.npm/busy1: \u201cbusy1\u201d couldn\u2019t be removed because it is a mount point.\n"
            "/Users/dev/.cargo/busy2: \u201cbusy2\u201d couldn\u2019t be removed because it is a mount point.\n\n"
            "1 path(s) rejected by allowlist (deleted 3):\n\u2022 /Users/dev/.ssh");
  EXPECT_THAT(reply.rejected, ElementsAre("/Users/dev/.ssh"));
  EXPECT_FALSE(entryExists("/Users/dev/.yarn/cache"));
  EXPECT_TRUE(fs::exists("/Users/dev/.ssh/id_ed25519"));
}

// Catches failures reported with a summary when nothing was refused.
TEST_F(RemovalHandlerTest, FailuresAloneAreTheWholeMessage) {
  makeBusyDirectory("/Users/dev/.npm/busy");
  const Reply reply = removePaths({"/Users/dev/.npm/busy"});
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message,
            "/Users/dev/.npm/busy: \u201cbusy\u201d couldn\u2019t be removed because it is a mount point.");
  EXPECT_THAT(reply.rejected, IsEmpty());
}

// Catches a removal led outside the admitted path by a directory that was
// swapped for a link after admission: admission runs, the swap is made, then
// the handler's deletion runs on the canonical path admission handed over.
TEST_F(RemovalHandlerTest, ComponentSwappedAfterAdmissionFailsWithoutLeavingThePath) {
  makeFile("/Users/dev/.gradle/caches/jar");
  makeFile("/Users/dev/Documents/caches/chapter1.tex");
  const AdmissionResult admission = filterPaths({"/Users/dev/.gradle/caches"}, testing::kFallbackHome);
  ASSERT_THAT(admission.admitted, ElementsAre("/Users/dev/.gradle/caches"));

  fs::rename("/Users/dev/.gradle", "/Users/dev/.gradle-real");
  makeLink("/Users/dev/Documents", "/Users/dev/.gradle");

  const auto& files = foundation::NSFileManager::defaultManager();
  ASSERT_TRUE(files.fileExistsAtPath(admission.admitted.front()));  // through the link
  foundation::NSError error;
  EXPECT_FALSE(files.removeItemAtPath(admission.admitted.front(), &error));
  EXPECT_TRUE(error.symbolicLinkInPath);
  EXPECT_TRUE(fs::exists("/Users/dev/Documents/caches/chapter1.tex"));
  EXPECT_TRUE(fs::exists("/Users/dev/.gradle-real/caches/jar"));
}

RemovalBounds allowedBy(removal::WorkAllowance& allowance) {
  RemovalBounds bounds;
  bounds.allowance = &allowance;
  return bounds;
}

// Removes `paths` for root within `bounds`.
Reply removePathsWithin(const std::vector<std::string>& paths, const RemovalBounds& bounds) {
  Reply reply;
  handleRemovePaths(paths, Caller::root(), bounds,
                    [&reply](bool success, std::optional<std::string> message, std::vector<std::string> rejected) {
                      ++reply.calls;
                      reply = {reply.calls, success, std::move(message), std::move(rejected)};
                    });
  EXPECT_EQ(reply.calls, 1);
  return reply;
}

// Catches a folder walked once for each time a request names it, or once
// more for each path named inside it (item 2 of the red-team pass): the
// entries met are those of one walk, and the reply still accounts for each
// path as sent, a failure once for each time its folder was named.
TEST_F(RemovalHandlerTest, DuplicateAndNestedPathsAreWalkedOnce) {
  makeBusyDirectory("/Users/dev/.npm/_cacache/busy");
  makeFile("/Users/dev/.npm/_cacache/index/a");
  makeFile("/Users/dev/.npm/_cacache/content/b");
  removal::WorkAllowance allowance(nullptr, nullptr, nullptr);
  const Reply reply = removePathsWithin(
      {"/Users/dev/.npm/_cacache/index", "/Users/dev/.npm/_cacache", "/Users/dev/.npm//_cacache/index/",
       "/Users/dev/.npm/_cacache"},
      allowedBy(allowance));
  const std::string line = "/Users/dev/.npm/_cacache: \u201cbusy\u201d couldn\u2019t be removed because it is a mount point.";
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message, line + "\n" + line);
  EXPECT_THAT(reply.rejected, IsEmpty());
  // _cacache, busy, index, a, content, b
  EXPECT_EQ(allowance.charged(), 6U);
  EXPECT_FALSE(entryExists("/Users/dev/.npm/_cacache/index"));
}

// Catches a request past its share of work that goes on, stops without
// saying why, or loses what it had already done.
TEST_F(RemovalHandlerTest, RequestPastItsShareStopsAndSaysWhatWasRemoved) {
  makeFile("/Users/dev/.gradle/caches/modules/jar");
  for (int i = 0; i < 100; ++i) makeFile("/Users/dev/.npm/_cacache/f" + std::to_string(i));
  std::uint64_t left = 10;
  removal::WorkAllowance allowance(
      [&left](std::uint64_t wanted) {
        const std::uint64_t given = std::min(wanted, left);
        left -= given;
        return given;
      },
      nullptr, nullptr);
  const Reply reply =
      removePathsWithin({"/Users/dev/.gradle/caches", "/Users/dev/.npm/_cacache"}, allowedBy(allowance));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message,
            "/Users/dev/.npm/_cacache: \u201c_cacache\u201d couldn\u2019t be removed because the removal stopped: "
            "this request asked for more work than one user may have at once.\n\n"
            "The request stopped after removing 1 of its 2 item(s): it asked for more work than one user may have "
            "at once.");
  EXPECT_TRUE(allowance.spent());
  EXPECT_FALSE(entryExists("/Users/dev/.gradle/caches"));
  EXPECT_TRUE(entryExists("/Users/dev/.npm/_cacache"));
  size_t kept = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/Users/dev/.npm/_cacache")) ++kept;
  EXPECT_GE(kept, 93U);
}

// Catches a removal that goes on once its client has gone: the walk stops
// at the first look at the client, and says why.
TEST_F(RemovalHandlerTest, RemovalStopsOnceItsClientHasGone) {
  for (int i = 0; i < 2000; ++i) makeFile("/Users/dev/.npm/_cacache/f" + std::to_string(i));
  removal::WorkAllowance allowance(nullptr, nullptr, [] { return true; });
  std::this_thread::sleep_for(removal::WorkAllowance::kClientLookInterval * 2);
  const Reply reply = removePathsWithin({"/Users/dev/.npm/_cacache"}, allowedBy(allowance));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.message, "/Users/dev/.npm/_cacache: \u201c_cacache\u201d couldn\u2019t be removed because the "
                           "removal stopped: its client went away.");
  EXPECT_TRUE(allowance.abandoned());
  size_t kept = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/Users/dev/.npm/_cacache")) ++kept;
  EXPECT_GE(kept, 2000U - 256U);
}

// Catches a path covered by the wrong item: a duplicate by a later copy, a
// folder by a sibling that merely starts with its name, or an item by one
// removed under other rules.
TEST(CoveringItemsTest, EachItemIsCoveredByTheOutermostWithItsRules) {
  const std::vector<std::string> paths = {"/t/a/b", "/t/a", "/t/ab", "/t/a", "/t/a/b/c", "/u/x/y", "/u/x"};
  // /u/x is removed under other rules than /u/x/y.
  const auto sameRules = [&](size_t a, size_t b) { return paths[a].starts_with("/u") == paths[b].starts_with("/u") &&
                                                         (paths[a] != "/u/x" && paths[b] != "/u/x"); };
  EXPECT_THAT(coveringItems(paths, sameRules), ElementsAre(1, 1, 2, 1, 1, 5, 6));
}

// Catches an empty-request message or counts in rejectionSummary itself.
TEST(RejectionSummary, SaysNoPathsWhenNothingWasRefused) {
  EXPECT_EQ(rejectionSummary({}, {}), "No paths to delete.");
  EXPECT_EQ(rejectionSummary({"/a", "/b"}, {"x"}), "1 path(s) rejected by allowlist (deleted 2):\n\u2022 x");
}

}  // namespace
}  // namespace mossgate
