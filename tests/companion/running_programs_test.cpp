// Which of the user's own programs are running, read from the real /proc.

#include "companion/running_programs.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/helper/removal/private_accounts.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace mossgate::companion {
namespace {

namespace fs = std::filesystem;

bool runsJetBrains(uid_t uid) {
  for (const RunningProgram& program : runningPrograms(uid)) {
    if (program.name == "JetBrains IDE") return true;
  }
  return false;
}

// Catches a program found by another user's process, or not found at all:
// a process named as PyCharm's launcher, run as alice, is hers and only hers.
TEST(RunningProgramsTest, FindsTheUsersOwnProgramsByName) {
  const testsupport::ScratchDirectory scratch{"/tmp/running"};
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path launcher = scratch.path() / "pycharm";
  fs::copy_file("/bin/sleep", launcher);
  EXPECT_FALSE(runsJetBrains(testsupport::kAlice));
  const std::string alice = std::to_string(testsupport::kAlice);
  testsupport::Started pycharm({"/usr/bin/setpriv", "--reuid=" + alice, "--regid=" + alice, "--clear-groups", "--",
                                launcher.string(), "60"});
  bool found = false;
  for (int tries = 0; tries < 100 && !(found = runsJetBrains(testsupport::kAlice)); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(runsJetBrains(testsupport::kBob));
  const auto owning = programsOwning(runningPrograms(testsupport::kAlice), {"pip-cache", "jetbrains-caches"});
  ASSERT_EQ(owning.size(), 1u);
  EXPECT_EQ(programsOwning(runningPrograms(testsupport::kAlice), {"pip-cache"}).size(), 0u);
  (void)::kill(pycharm.pid(), SIGKILL);
}

}  // namespace
}  // namespace mossgate::companion
