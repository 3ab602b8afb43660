// The real MossgateHelper in a private root with accounts of its own, asked
// by the signed mossgatectl run as unprivileged users (setpriv); needs root.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/security/code_signature.h"
#include "platform/security/code_signing.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/helper/service/service_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::makeOwned;

const fs::path kHelper = MOSSGATE_HELPER_PATH;
const fs::path kMossgatectl = MOSSGATECTL_PATH;
const std::string kSigningDirectory = MOSSGATE_SIGNING_DIR;

const fs::path kRoot = "/tmp/caller-test";
const fs::path kClient = kRoot / "bin/mossgatectl";
const fs::path kAliceCache = "/Users/alice/Library/Caches/app";
const fs::path kBobCache = "/Users/bob/Library/Caches/app";
const fs::path kCarolCache = "/home/carol/.cache/pip";

class CallerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    accounts_ = new testsupport::PrivateAccounts;
    fs::create_directories(kClient.parent_path());
    fs::create_directories(kRoot / "run");
    // Where everyone can reach the client and the socket, as the package's socket unit allows.
    fs::copy_file(kMossgatectl, kClient, fs::copy_options::overwrite_existing);
    const auto problem = security::signCodeFile(kClient, "app.Mossgate", kSigningDirectory + "/team.pem",
                                                kSigningDirectory + "/team.key");
    ASSERT_FALSE(problem.has_value()) << *problem;
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", (kRoot / "run").c_str(), 1);
    helper_ = new servicetest::RunningHelper(kHelper, kRoot / "run");
    fs::permissions(kRoot / "run/app.Mossgate.Helper", fs::perms(0666));
  }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
    delete accounts_;
    accounts_ = nullptr;
    fs::remove_all(kRoot);
    ::unsetenv("MOSSGATE_BOOTSTRAP_DIR");
  }
  void SetUp() override {
    ASSERT_TRUE(accounts_->mounted());
    ASSERT_TRUE(helper_->ready());
    makeOwned(kAliceCache / "blob", testsupport::kAlice);
    makeOwned(kBobCache / "blob", testsupport::kBob);
    makeOwned(kCarolCache / "wheel", testsupport::kCarol);
  }
  void TearDown() override {
    EXPECT_TRUE(helper_->stillRunning());
    std::error_code ignored;
    for (const char* top : {"/Users/alice", "/Users/bob", "/home"}) fs::remove_all(top, ignored);
  }

  // `mossgatectl remove --json PATH` as the user `uid`, with its own group
  // and sudo for the administrator.
  static nlohmann::json removeAs(uid_t uid, const fs::path& path) {
    const std::string id = std::to_string(uid);
    const std::string groups = uid == testsupport::kAdmin ? "--groups=27" : "--clear-groups";
    const testsupport::Finished finished = testsupport::run(
        {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, groups, "--", kClient.string(), "remove", "--json",
         path.string()},
        {.standardError = testsupport::StandardError::separate});
    EXPECT_EQ(finished.exitStatus, 0) << finished.error;
    return nlohmann::json::parse(finished.output, nullptr, false);
  }

  static testsupport::PrivateAccounts* accounts_;
  static servicetest::RunningHelper* helper_;
};

testsupport::PrivateAccounts* CallerTest::accounts_ = nullptr;
servicetest::RunningHelper* CallerTest::helper_ = nullptr;

// Catches a helper that acts for the user it runs as (root) instead of the
// one who asks: alice gets her own cache removed, and bob's is refused to her
// and left whole.
TEST_F(CallerTest, EachUserRemovesOnlyTheirOwnCaches) {
  const nlohmann::json own = removeAs(testsupport::kAlice, kAliceCache);
  EXPECT_EQ(own, (nlohmann::json{{"success", true}, {"message", nullptr}, {"rejected", nlohmann::json::array()}}));
  EXPECT_FALSE(entryExists(kAliceCache));

  const nlohmann::json other = removeAs(testsupport::kAlice, kBobCache);
  EXPECT_EQ(other.value("success", true), false);
  EXPECT_EQ(other.value("rejected", nlohmann::json()), nlohmann::json::array({kBobCache.string()}));
  EXPECT_TRUE(entryExists(kBobCache / "blob"));
}

// Catches a caller's home read from the path's form alone: on Linux a home
// under /home is the caller's own only by its passwd entry.
TEST_F(CallerTest, LinuxStyleHomeIsTheCallersOwn) {
  EXPECT_EQ(removeAs(testsupport::kCarol, kCarolCache).value("success", false), true);
  EXPECT_FALSE(entryExists(kCarolCache));
  makeOwned(kCarolCache / "wheel", testsupport::kCarol);
  EXPECT_EQ(removeAs(testsupport::kAlice, kCarolCache).value("success", true), false);
  EXPECT_TRUE(entryExists(kCarolCache / "wheel"));
}

// Catches groups lost between the client and the handler, and /tmp judged
// as anyone's: /tmp itself is refused, bob's entry there fails for alice with
// nothing of it deleted, and an administrator (in sudo) removes it.
TEST_F(CallerTest, TmpEntriesGoToTheirOwnersAndAdministrators) {
  makeOwned("/tmp/bob-entry", testsupport::kBob);
  EXPECT_EQ(removeAs(testsupport::kAlice, "/tmp").value("rejected", nlohmann::json()),
            nlohmann::json::array({"/tmp"}));
  const nlohmann::json refused = removeAs(testsupport::kAlice, "/tmp/bob-entry");
  EXPECT_EQ(refused.value("success", true), false);
  EXPECT_TRUE(entryExists("/tmp/bob-entry"));
  EXPECT_EQ(removeAs(testsupport::kAdmin, "/tmp/bob-entry").value("success", false), true);
  EXPECT_FALSE(entryExists("/tmp/bob-entry"));
}

}  // namespace
