// The real MossgateHelper, started by socket activation in a private root
// (needs root), and real clients: signed and unsigned copies of the probe and
// of mossgatectl.

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "helper/admission/path_allowlist.h"
#include "helper/journal/user_log_lines.h"
#include "platform/security/code_signature.h"
#include "platform/security/code_signing.h"
#include "tests/helper/service/service_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"
#include "tools/hostile-client/hostile_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::Finished;
using testsupport::run;
using testsupport::StandardError;
using testsupport::Started;

const ChildOptions kWithErrors{.standardError = StandardError::mergedIntoOutput};

const fs::path kHelper = MOSSGATE_HELPER_PATH;
const fs::path kProbe = MOSSGATE_PROBE_PATH;
const fs::path kPatcher = MOSSGATE_PATCHER_PATH;
const fs::path kMossgatectl = MOSSGATECTL_PATH;
const std::string kSigningDirectory = MOSSGATE_SIGNING_DIR;
const std::string kVersionReply = R"(reply ["MossgateHelper/1.12.0/25"])";

const fs::path kRoot = "/tmp/helper-service-test";
const fs::path kBin = kRoot / "bin";
const fs::path kCache = "/Users/tester/Library/Caches/com.example.app";
// Two local users with no passwd entry: the calls made as them touch no home.
constexpr uid_t kAlice = 4201;
constexpr uid_t kBob = 4202;
constexpr uid_t kCarol = 4203;
constexpr uid_t kAdministrator = 4204;  // in the sudo group, the default administrators' group
constexpr gid_t kSudoGroup = 27;
const fs::path kKey = "/Users/tester/.ssh/id_ed25519";

fs::path copyOf(const fs::path& source, const std::string& name) {
  const fs::path copy = kBin / name;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void sign(const fs::path& file, const std::string& signer, const std::string& identifier) {
  const auto problem = security::signCodeFile(file, identifier, kSigningDirectory + "/" + signer + ".pem",
                                              kSigningDirectory + "/" + signer + ".key");
  ASSERT_FALSE(problem.has_value()) << *problem;
}

// Changes one byte of the compiler's note in .comment: the program still
// runs, but the bytes are no longer the ones that were signed.
void changeOneByte(const fs::path& file) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("GCC: (");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'g';
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> asUser(uid_t uid, const std::vector<std::string>& command) {
  const std::string id = std::to_string(uid);
  const std::string groups =
      uid == kAdministrator ? "--groups=" + std::to_string(kSudoGroup) : std::string("--clear-groups");
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, groups};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// A helper of its own, with `settings`, that clients reach while this lives;
// its log goes to log() when `keepLog` says so.
class SeparateHelper {
 public:
  SeparateHelper(const std::string& name, const std::vector<std::string>& settings, bool keepLog = false,
                 const std::vector<std::string>& launcher = {})
      : directory_(kRoot / name), previous_(std::getenv("MOSSGATE_BOOTSTRAP_DIR")) {
    fs::create_directories(directory_);
    helper_.emplace(kHelper, directory_, settings, keepLog ? log() : fs::path(), launcher);
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", directory_.c_str(), 1);
  }
  ~SeparateHelper() {
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", previous_.c_str(), 1);
    helper_.reset();
  }
  SeparateHelper(const SeparateHelper&) = delete;
  SeparateHelper& operator=(const SeparateHelper&) = delete;
  [[nodiscard]] bool ready() const { return helper_->ready(); }
  [[nodiscard]] const fs::path& directory() const { return directory_; }
  [[nodiscard]] fs::path log() const { return directory_ / "helper.log"; }
  [[nodiscard]] pid_t pid() const { return helper_->pid(); }

 private:
  fs::path directory_;
  std::string previous_;
  std::optional<servicetest::RunningHelper> helper_;
};

class HelperServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::remove_all(kRoot);
    fs::create_directories(kBin);
    fs::create_directories(kRoot / "run");
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", (kRoot / "run").c_str(), 1);

    sign(copyOf(kProbe, "signed"), "team", "app.Mossgate");
    (void)copyOf(kProbe, "unsigned");
    sign(copyOf(kProbe, "adhoc"), "adhoc", "app.Mossgate");
    sign(copyOf(kProbe, "other-team"), "other-team", "app.Mossgate");
    sign(copyOf(kProbe, "widget"), "team", "app.Mossgate.MossgateWidget");
    const fs::path tampered = copyOf(kProbe, "tampered");
    sign(tampered, "team", "app.Mossgate");
    changeOneByte(tampered);
    sign(copyOf(kMossgatectl, "mossgatectl-adhoc"), "adhoc", "app.Mossgate");
    (void)copyOf(kMossgatectl, "mossgatectl");  // signed by the build; here every user can run it
    helper_ = new servicetest::RunningHelper(kHelper, kRoot / "run");
  }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
    fs::remove_all(kRoot);
    ::unsetenv("MOSSGATE_BOOTSTRAP_DIR");
  }
  void SetUp() override {
    ASSERT_TRUE(helper_->ready());
    testsupport::makeFile(kCache / "blobs/one", "cached");
    testsupport::makeFile(kKey, "secret");
  }
  void TearDown() override {
    EXPECT_TRUE(helper_->stillRunning());
    fs::remove_all("/Users/tester");
  }

  static Finished probe(const std::string& variant, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), (kBin / variant).string());
    return run(arguments);
  }

  static servicetest::RunningHelper* helper_;
};

servicetest::RunningHelper* HelperServiceTest::helper_ = nullptr;

std::string json(const nlohmann::json& value) { return value.dump(); }
template <typename... Items>
nlohmann::json array(Items&&... items) {
  return nlohmann::json::array({nlohmann::json(std::forward<Items>(items))...});
}

// Catches a helper that does not answer the signed app's ping with its embedded version.
TEST_F(HelperServiceTest, PingAnswersWithTheEmbeddedVersion) {
  EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, kVersionReply + "\n");
}

// Catches a connection that stops after its first message, or mixes up the replies of two calls.
TEST_F(HelperServiceTest, PingAndRemovalOnOneConnection) {
  const Finished finished = probe("signed", {"call", "pingWithReply:", "[]", "removePaths:withReply:",
                                             json(array(array(kCache.string(), kKey.string())))});
  const nlohmann::json removal =
      array(true, "1 path(s) rejected by allowlist (deleted 1):\n\u2022 " + kKey.string(), array(kKey.string()));
  EXPECT_EQ(finished.output, kVersionReply + "\nreply " + json(removal) + "\n");
  EXPECT_FALSE(fs::exists(kCache));
  EXPECT_TRUE(fs::exists(kKey));
}

// Catches a reply too large for one message being dropped (the client would
// hear nothing after its paths were removed): the flag and the rejected list
// arrive intact, and only the message is cut short, saying so.
TEST_F(HelperServiceTest, ReplyLargerThanOneMessageStillArrives) {
  const std::string longPath = "/Users/tester/Documents/" + std::string(90'000, 'x');
  const Finished finished =
      probe("signed", {"call", "removePaths:withReply:", json(array(array(kCache.string(), longPath)))});
  const std::string prefix = "reply ";
  ASSERT_TRUE(finished.output.starts_with(prefix)) << finished.output.substr(0, 200);
  const nlohmann::json reply = nlohmann::json::parse(finished.output.substr(prefix.size()));
  EXPECT_EQ(reply[0], true);
  EXPECT_EQ(reply[2], array(longPath));
  const std::string message = reply[1].get<std::string>();
  EXPECT_TRUE(message.starts_with("1 path(s) rejected by allowlist (deleted 1):\n\u2022 /Users/tester/Documents/xxx"));
  EXPECT_TRUE(message.ends_with("\u2026 (the rest of this message is too long to send)"));
  EXPECT_FALSE(fs::exists(kCache));
}

// Catches a service that serialises, drops or cross-wires clients that arrive together.
TEST_F(HelperServiceTest, FiftyClientsAtOnce) {
  std::vector<Started> clients;
  for (int i = 0; i < 50; ++i) clients.emplace_back(std::vector<std::string>{(kBin / "signed").string(), "call",
                                                                             "pingWithReply:", "[]"});
  for (auto& client : clients) EXPECT_EQ(client.finish().output, kVersionReply + "\n");
}

// Catches a malformed message that stops the helper, disturbs other clients, or removes anything.
TEST_F(HelperServiceTest, BadMessagesWhileOthersAreServed) {
  const std::string cacheFile = (kCache / "blobs/one").string();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"undecodable bytes", {"raw", "garbage"}, "closed\n"},
      {"an oversized message", {"raw", "oversize"}, "closed\n"},
      {"an unknown method", {"call", "eraseDisk:withReply:", "[]"}, "closed\n"},
      {"a ping with arguments", {"call", "pingWithReply:", "[1]"}, "closed\n"},
      {"a path list holding a number",
       {"call", "removePaths:withReply:", json(array(array(cacheFile, 5, cacheFile)))},
       "reply " + json(array(false, "The request was refused: item 2 of the path list is not a string.",
                              array(cacheFile, cacheFile))) + "\n"},
      {"a path list holding a list",
       {"call", "removePaths:withReply:", json(array(array(array(cacheFile))))},
       "reply " + json(array(false, "The request was refused: item 1 of the path list is not a string.",
                              array())) + "\n"},
      {"a string instead of a list",
       {"call", "removePaths:withReply:", json(array(cacheFile))},
       "reply " + json(array(false, "The request was refused: it must hold one list of path strings.",
                              array())) + "\n"},
      {"no arguments",
       {"call", "removePaths:withReply:", "[]"},
       "reply " + json(array(false, "The request was refused: it must hold one list of path strings.",
                              array())) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Started> bystanders;
    for (int i = 0; i < 8; ++i) bystanders.emplace_back(std::vector<std::string>{(kBin / "signed").string(), "call",
                                                                                 "pingWithReply:", "[]"});
    EXPECT_EQ(probe("signed", c.arguments).output, c.expected);
    for (auto& bystander : bystanders) EXPECT_EQ(bystander.finish().output, kVersionReply + "\n");
    EXPECT_TRUE(fs::exists(cacheFile));
  }
}

// Catches a client check that lets in anything but this team's "app.Mossgate", intact.
TEST_F(HelperServiceTest, OnlyTheSignedAppIsAnswered) {
  const struct {
    const char* variant;
    std::string expected;
  } cases[] = {
      {"signed", kVersionReply + "\n"},
      {"unsigned", "refused\n"},
      {"adhoc", "refused\n"},
      {"other-team", "refused\n"},
      {"widget", "refused\n"},
      {"tampered", "refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    EXPECT_EQ(probe(c.variant, {"call", "pingWithReply:", "[]"}).output, c.expected);
  }
}

// Catches an accepted connection that serves whatever process it is handed to.
TEST_F(HelperServiceTest, ConnectionHandedToUnsignedChildIsClosed) {
  EXPECT_EQ(probe("signed", {"handoff", (kBin / "unsigned").string()}).output, "child: closed\nparent: closed\n");
}

// Catches a companion client that misreports the reply or the helper's refusal in its output or exit status.
TEST_F(HelperServiceTest, MossgatectlPrintsRepliesAndFailures) {
  Finished ping = run({kMossgatectl.string(), "ping"});
  EXPECT_EQ(ping.exitStatus, 0);
  EXPECT_EQ(ping.output, "MossgateHelper/1.12.0/25\n");

  Finished removal = run({kMossgatectl.string(), "remove", "--json", kCache.string(), kKey.string()});
  EXPECT_EQ(removal.exitStatus, 0);
  EXPECT_EQ(removal.output, R"({"success":true,"message":"1 path(s) rejected by allowlist (deleted 1):\n)"
                            "\u2022 " + kKey.string() + R"(","rejected":[")" + kKey.string() + "\"]}\n");

  Finished nothing = run({kMossgatectl.string(), "remove", "--json"});
  EXPECT_EQ(nothing.exitStatus, 0);
  EXPECT_EQ(nothing.output, R"({"success":false,"message":"No paths to delete.","rejected":[]})" "\n");

  Finished refused = run({(kBin / "mossgatectl-adhoc").string(), "ping"}, kWithErrors);
  EXPECT_EQ(refused.exitStatus, 77);
  EXPECT_EQ(refused.output, "mossgatectl: the helper refused the connection\n");

  ::setenv("MOSSGATE_BOOTSTRAP_DIR", kBin.c_str(), 1);
  Finished unreachable = run({kMossgatectl.string(), "ping"}, kWithErrors);
  ::setenv("MOSSGATE_BOOTSTRAP_DIR", (kRoot / "run").c_str(), 1);
  EXPECT_EQ(unreachable.exitStatus, 69);
  EXPECT_TRUE(unreachable.output.starts_with("mossgatectl: cannot reach the helper at ")) << unreachable.output;
}

// Catches a helper that, started without socket activation, does not make its own socket where clients look by default.
TEST_F(HelperServiceTest, HelperWithoutActivationMakesItsOwnSocket) {
  Started helper({kHelper.string(), "--worker-user=" + std::to_string(servicetest::kWorkerUid)});
  const fs::path socket = "/run/mossgate/app.Mossgate.Helper";
  for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::unsetenv("MOSSGATE_BOOTSTRAP_DIR");
  const Finished ping = probe("signed", {"call", "pingWithReply:", "[]"});
  ::setenv("MOSSGATE_BOOTSTRAP_DIR", (kRoot / "run").c_str(), 1);
  EXPECT_EQ(ping.output, kVersionReply + "\n");
  // Reachable by every local user: who gets an answer is decided per connection.
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, static_cast<fs::perms>(0666));
  (void)::kill(helper.pid(), SIGTERM);
  fs::remove_all("/run/mossgate");
}

// Catches one user's clients that say nothing taking every place at the
// helper: past that user's cap they are told it is busy (mossgatectl exits
// 75), while other users and root are still answered.
TEST_F(HelperServiceTest, OneUsersSilentClientsLockNobodyOut) {
  // Timeouts far beyond the test, so that only the caps decide.
  SeparateHelper patient("run-patient", {"--idle-timeout=600", "--send-timeout=600"});
  ASSERT_TRUE(patient.ready());
  const fs::path ready = kRoot / "ready";
  fs::create_directories(ready);
  fs::permissions(ready, fs::perms::all);
  std::vector<Started> silent;
  for (int i = 0; i < 8; ++i)
    silent.emplace_back(asUser(kAlice, {(kBin / "signed").string(), "hold", (ready / std::to_string(i)).string()}));
  const auto accepted = [&] { return std::distance(fs::directory_iterator(ready), fs::directory_iterator()); };
  for (int i = 0; i < 6000 && accepted() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(accepted(), 4);

  EXPECT_EQ(run(asUser(kBob, {(kBin / "signed").string(), "call", "pingWithReply:", "[]"})).output,
            kVersionReply + "\n");
  EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, kVersionReply + "\n");
  const Finished busy = run(asUser(kAlice, {(kBin / "mossgatectl").string(), "ping"}), kWithErrors);
  EXPECT_EQ(busy.exitStatus, 75);
  EXPECT_EQ(busy.output, "mossgatectl: the helper is busy, try again\n");

  int held = 0;
  int toldBusy = 0;
  for (Started& client : silent) {
    (void)::kill(client.pid(), SIGKILL);
    const std::string output = client.finish().output;
    held += output == "accepted\n" ? 1 : 0;
    toldBusy += output == "busy\n" ? 1 : 0;
  }
  EXPECT_EQ(held, 4);
  EXPECT_EQ(toldBusy, 4);
}

// Catches a client keeping its place for ever by saying nothing after it was
// accepted, or by sending requests and never reading the replies.
TEST_F(HelperServiceTest, SilentOrNonReadingClientIsClosed) {
  const struct {
    const char* name;
    std::vector<std::string> settings;
    const char* mode;
    std::string expected;
  } cases[] = {
      {"run-idle", {"--idle-timeout=0.5", "--send-timeout=600"}, "hold", "accepted\nclosed by the helper\n"},
      {"run-unread", {"--idle-timeout=600", "--send-timeout=0.5"}, "stall", "cut off\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeparateHelper quick(c.name, c.settings);
    ASSERT_TRUE(quick.ready());
    EXPECT_EQ(run(asUser(kAlice, {(kBin / "signed").string(), c.mode})).output, c.expected);
    EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, kVersionReply + "\n");
  }
}

// Catches a client in a pid namespace of its own being served: whoever owns
// that namespace could forge the credentials that name it as the sender. (No
// user namespace can be made inside the private root, which is a chroot, so
// the namespace here is root's; the helper checks it the same way.)
TEST_F(HelperServiceTest, ClientInAnotherPidNamespaceIsRefused) {
  const std::vector<std::string> ping = {(kBin / "signed").string(), "call", "pingWithReply:", "[]"};
  std::vector<std::string> nested = {"/usr/bin/unshare", "--pid", "--fork"};
  nested.insert(nested.end(), ping.begin(), ping.end());
  EXPECT_EQ(run(nested).output, "refused\n");
  EXPECT_EQ(run(ping).output, kVersionReply + "\n");
}

// Catches a companion client that keeps its connection while it prints: one
// whose output nobody reads would hold a place at the helper for as long.
TEST_F(HelperServiceTest, MossgatectlLetsGoBeforeItPrints) {
  SeparateHelper single("run-single", {"--connections-per-user=1"});
  ASSERT_TRUE(single.ready());
  std::vector<std::string> remove = {(kBin / "mossgatectl").string(), "remove"};
  for (int i = 0; i < 800; ++i)
    remove.push_back("/Users/tester/Documents/" + std::to_string(i) + "/" + std::string(90, 'x'));
  // Its list of 800 refused paths is more than the output pipe holds, and
  // nobody reads the pipe before finish(): it stops in the middle of printing.
  Started stuck(asUser(kAlice, remove));
  const auto printing = [&] {
    std::ifstream wchan("/proc/" + std::to_string(stuck.pid()) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("pipe_write") != std::string::npos;
  };
  for (int i = 0; i < 6000 && !printing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(printing());

  EXPECT_EQ(run(asUser(kAlice, {(kBin / "signed").string(), "call", "pingWithReply:", "[]"})).output,
            kVersionReply + "\n");
  const Finished finished = stuck.finish();
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_NE(finished.output.find("rejected: 800\n"), std::string::npos);
}

// Catches a check that hashes whatever a client puts before its signature
// (a terabyte hole is minutes of root's CPU), or that reads a client of any
// size: the signed length and the size limit refuse both unread.
TEST_F(HelperServiceTest, PaddedOrOversizedClientsAreRefused) {
  const struct {
    const char* name;
    std::uint64_t hole;
  } padded[] = {{"a 4 GiB hole", 4ULL << 30}, {"a 1 TiB hole", 1ULL << 40}};
  for (const auto& c : padded) {
    SCOPED_TRACE(c.name);
    const fs::path copy = copyOf(kBin / "signed", "padded");
    const auto made = hostile::padBeforeSignature(copy, c.hole);
    ASSERT_TRUE(made.ok()) << made.problem();
    EXPECT_EQ(probe("padded", {"call", "pingWithReply:", "[]"}).output, "refused\n");
    fs::remove(copy);
  }
  ASSERT_GT(fs::file_size(kBin / "signed"), 1U << 20);
  SeparateHelper small("run-small", {"--max-client-size=1"});
  ASSERT_TRUE(small.ready());
  EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, "refused\n");
}

// The test's own environment with `extra` entries ("NAME=value") added.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) entries.emplace_back(*entry);
  }
  // Sanitizer runtimes that would stop the client first: one that insists on
  // being the first library loaded, and a leak check that cannot run under a tracer.
  entries.emplace_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Catches a helper that trusts the file a client was started from rather
// than the code that runs in it: the signed client with the loader told to
// add code, run under a tracer, or with a library loaded that its user could
// have written is refused; with a library of root's alone it is served.
TEST_F(HelperServiceTest, HijackedClientsAreRefused) {
  const fs::path systemLibrary = "/usr/lib/x86_64-linux-gnu/libutil.so.1";
  const fs::path home = kRoot / "home-alice";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kAlice, kAlice), 0);
  const fs::path usersLibrary = home / "libutil.so.1";
  fs::copy_file(systemLibrary, usersLibrary, fs::copy_options::overwrite_existing);
  ASSERT_EQ(::chown(usersLibrary.c_str(), kAlice, kAlice), 0);
  const fs::path rootsLibrary = kBin / "libutil-root.so";
  fs::copy_file(systemLibrary, rootsLibrary, fs::copy_options::overwrite_existing);
  fs::permissions(rootsLibrary, fs::perms(0644));
  const fs::path groupWritable = kBin / "libutil-group-writable.so";
  fs::copy_file(systemLibrary, groupWritable, fs::copy_options::overwrite_existing);
  fs::permissions(groupWritable, fs::perms(0664));

  const std::string signedProbe = (kBin / "signed").string();
  const std::vector<std::string> ping = {signedProbe, "call", "pingWithReply:", "[]"};
  const auto loading = [&](const fs::path& library) {
    return std::vector<std::string>{signedProbe, "load", library.string(), "pingWithReply:", "[]"};
  };
  const auto under = [&](std::vector<std::string> tracer) {
    tracer.insert(tracer.end(), ping.begin(), ping.end());
    return tracer;
  };
  const std::string refused = "refused\n";
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> environment;
    std::string expected;
  } cases[] = {
      {"as signed", ping, {}, kVersionReply + "\n"},
      {"LD_PRELOAD of a system library", ping, {"LD_PRELOAD=" + systemLibrary.string()}, refused},
      {"LD_LIBRARY_PATH", ping, {"LD_LIBRARY_PATH=" + home.string()}, refused},
      {"LD_AUDIT", ping, {"LD_AUDIT=" + usersLibrary.string()}, refused},
      {"under strace", under({"/usr/bin/strace", "-f", "-o", "/dev/null", "--"}), {}, refused},
      {"under gdb", under({"/usr/bin/gdb", "-q", "-nx", "-batch", "-ex", "run", "--args"}), {}, refused},
      {"a library of the user's", loading(usersLibrary), {}, refused},
      {"a group-writable library of root's", loading(groupWritable), {}, refused},
      {"a library of root's alone", loading(rootsLibrary), {}, kVersionReply + "\n"},
      {"mossgatectl with LD_PRELOAD", {(kBin / "mossgatectl").string(), "ping"},
       {"LD_PRELOAD=" + systemLibrary.string()}, "mossgatectl: the helper refused the connection\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished finished = run(asUser(kAlice, c.command),
                                  {.standardError = StandardError::mergedIntoOutput,
                                   .environment = environmentWith(c.environment)});
    EXPECT_NE(finished.output.find(c.expected), std::string::npos) << finished.output;
    if (c.expected == refused) {
      EXPECT_EQ(finished.output.find("reply"), std::string::npos) << finished.output;
    }
  }
}

// The lines of a helper's log that name `text`.
std::vector<std::string> logLinesWith(const fs::path& log, const std::string& text) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A library that only root can write, copied from the system's, owned by
// root in `directory`.
fs::path rootsLibraryIn(const fs::path& directory, const std::string& name) {
  fs::create_directories(directory);
  const fs::path library = directory / name;
  fs::copy_file("/usr/lib/x86_64-linux-gnu/libutil.so.1", library, fs::copy_options::overwrite_existing);
  fs::permissions(library, fs::perms(0644));
  return library;
}

// A folder of alice's, where she may remove even root's files.
fs::path alicesFolder() {
  const fs::path home = kRoot / "home-alice";
  fs::create_directories(home);
  EXPECT_EQ(::chown(home.c_str(), kAlice, kAlice), 0);
  return home;
}

// Catches a signed client being served although its running code is no
// longer what was signed, or can be changed by its user after the check:
// patched by a tracer at the stop of its exec (which then left, so nothing
// is traced by the time it connects), made dumpable again, or with a page
// of its own code or a library's written in memory. Each refusal is logged
// with what was found, and is the only thing the client hears.
TEST_F(HelperServiceTest, TamperedRunningClientsAreRefused) {
  SeparateHelper watched("run-tamper", {}, /*keepLog=*/true);
  ASSERT_TRUE(watched.ready());
  const std::string probe = (kBin / "signed").string();
  const std::string mossgatectl = (kBin / "mossgatectl").string();
  const auto tampered = [&](const char* how) {
    return std::vector<std::string>{probe, "tamper", how, "pingWithReply:", "[]"};
  };
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::string expected;
    std::string logged;  // in the log line of the refusal
  } cases[] = {
      {"as signed", {probe, "call", "pingWithReply:", "[]"}, kVersionReply + "\n", ""},
      {"mossgatectl with turnDumpableOff patched at its exec stop",
       {kPatcher.string(), "--symbols", kMossgatectl.string() + ".debug", "turnDumpableOff", mossgatectl, "ping"},
       "mossgatectl: the helper refused the connection\n", "it is still dumpable: user 4201 can attach to it"},
      {"the probe patched the same way", {kPatcher.string(), "turnDumpableOff", probe, "call", "pingWithReply:", "[]"},
       "refused\n", "it is still dumpable"},
      {"made dumpable again", tampered("dumpable"), "refused\n", "it is still dumpable"},
      {"a page of its own code written", tampered("own-code"), "refused\n",
       "its code from " + probe + " was changed in memory"},
      {"a page of the C library's code written", tampered("library-code"), "refused\n",
       "its code from /usr/lib/x86_64-linux-gnu/libc.so.6 was changed in memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t refusalsBefore = logLinesWith(watched.log(), "Refused a client").size();
    const Finished finished =
        run(asUser(kAlice, c.command), {.standardError = StandardError::mergedIntoOutput,
                                         .environment = environmentWith({})});
    EXPECT_EQ(finished.output, c.expected);
    const std::vector<std::string> refusals = logLinesWith(watched.log(), "Refused a client");
    if (c.logged.empty()) {
      EXPECT_EQ(refusals.size(), refusalsBefore);
    } else {
      EXPECT_EQ(refusals.size(), refusalsBefore + 1);  // and the cases after this one still run
      if (refusals.size() == refusalsBefore) continue;
      EXPECT_NE(refusals.back().find("of user 4201: " + c.logged), std::string::npos) << refusals.back();
    }
  }
}

// Where this test's private root sits, as the maps of a process in another
// mount namespace show it to a reader outside: /usr/bin/sleep, bound in from
// the machine, is named below it. /usr is linked in there, so that only the
// files a test puts there lead elsewhere.
fs::path privateRootAsSeenFromAnotherNamespace() {
  Started sleeper({"/usr/bin/unshare", "--mount", "--propagation", "private", "/usr/bin/sleep", "5"});
  std::string shown;
  for (int i = 0; i < 500 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream maps("/proc/" + std::to_string(sleeper.pid()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      const size_t at = line.find("/usr/bin/sleep");
      if (at != std::string::npos && line.ends_with("/usr/bin/sleep")) shown = line.substr(0, at);
    }
  }
  (void)::kill(sleeper.pid(), SIGKILL);
  (void)sleeper.finish();
  const size_t start = shown.rfind(' ');
  EXPECT_NE(start, std::string::npos) << "no mapping of /usr/bin/sleep seen";
  const fs::path root = start == std::string::npos ? fs::path("/") : fs::path(shown.substr(start + 1) + "/");
  // The system's libraries, named there, lead to the files mapped.
  if (root != "/" && !fs::exists(root / "usr")) {
    fs::create_directories(root);
    fs::create_directory_symlink("/usr", root / "usr");
  }
  return root;
}

// Catches a helper that serves nobody, and says nothing, where it may not
// open a client's map_files (they take CAP_CHECKPOINT_RESTORE, which
// systemd-nspawn does not give a container by default): it verifies the
// mapped files through the paths their mappings show instead, and refuses
// what it would refuse anyway; a path that no longer leads to the mapped
// file is refused with a log line that names the cause.
TEST_F(HelperServiceTest, MappedFilesAreVerifiedByPathWhereMapFilesIsClosed) {
  SeparateHelper closed("run-no-map-files", {}, /*keepLog=*/true,
                        {"/usr/bin/setpriv", "--bounding-set=-sys_admin,-checkpoint_restore", "--"});
  ASSERT_TRUE(closed.ready());
  const fs::path home = alicesFolder();
  const fs::path rootsLibrary = rootsLibraryIn(kBin, "libutil-root-only.so");
  const fs::path usersLibrary = home / "libutil-alices.so";
  fs::copy_file(rootsLibrary, usersLibrary, fs::copy_options::overwrite_existing);
  ASSERT_EQ(::chown(usersLibrary.c_str(), kAlice, kAlice), 0);

  const std::string probe = (kBin / "signed").string();
  const std::string served = kVersionReply + "\n";
  const auto loading = [&](const char* mode, const fs::path& library) {
    return std::vector<std::string>{probe, mode, library.string(), "pingWithReply:", "[]"};
  };
  const struct {
    const char* name;
    bool mapFilesClosed;
    std::function<std::vector<std::string>()> command;  // made when the case runs
    std::string expected;
    std::string logged;
  } cases[] = {
      {"as signed", true, [&] { return std::vector<std::string>{probe, "call", "pingWithReply:", "[]"}; }, served,
       ""},
      {"a library of root's alone", true, [&] { return loading("load", rootsLibrary); }, served, ""},
      {"a library of the user's", true, [&] { return loading("load", usersLibrary); }, "refused\n",
       "it runs code from " + usersLibrary.string() + ", a file that a user other than root could write"},
      {"a library of root's, its file removed once loaded", true,
       [&] { return loading("load-removed", rootsLibraryIn(home, "libutil-removed.so")); }, "refused\n",
       "its code from " + (home / "libutil-removed.so").string() +
           " (deleted) could not be verified: /proc/PID/map_files is closed (Operation not permitted"},
      // In a mount namespace of the client's own, the user's library is
      // mounted over the path of one of root's. The helper sees that path
      // from outside the namespace, below where the private root sits, and
      // a file of root's is there too: not the one mapped.
      {"a library of the user's, mounted over one of root's", true,
       [&] {
         const fs::path decoy = rootsLibraryIn(kBin, "libutil-decoy.so");
         (void)rootsLibraryIn(privateRootAsSeenFromAnotherNamespace() / kBin.relative_path(), "libutil-decoy.so");
         std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                             "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh",
                                             usersLibrary.string(), decoy.string()};
         const std::vector<std::string> client = asUser(kAlice, loading("load", decoy));
         command.insert(command.end(), client.begin(), client.end());
         return command;
       },
       "refused\n", "libutil-decoy.so could not be verified: /proc/PID/map_files is closed (Operation not "
                    "permitted; opening it takes CAP_CHECKPOINT_RESTORE), and the file now at that path is not the one "
                    "mapped"},
      // Through map_files the file is still there to be judged, removed or not.
      {"the same, map_files open", false, [&] { return loading("load-removed", rootsLibraryIn(home, "libutil-removed.so")); },
       served, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.mapFilesClosed) ::setenv("MOSSGATE_BOOTSTRAP_DIR", (kRoot / "run").c_str(), 1);
    std::vector<std::string> command = c.command();
    if (command.front() != "/usr/bin/unshare") command = asUser(kAlice, command);
    const Finished finished = run(command);
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", closed.directory().c_str(), 1);
    EXPECT_EQ(finished.output, c.expected);
    if (c.logged.empty()) continue;
    const std::vector<std::string> refusals = logLinesWith(closed.log(), "Refused a client");
    ASSERT_FALSE(refusals.empty());
    EXPECT_NE(refusals.back().find(c.logged), std::string::npos) << refusals.back();
  }
}

// Catches deletion failures written to the log past the user's allowance
// (the red-team pass: 5 000 lines, 7.8 MB in 10 s from one user): requests
// that each fail 101 times, as fast as the helper answers, leave at most a
// minute's lines and one that counts the rest; nothing is removed.
TEST_F(HelperServiceTest, FailureFloodStaysWithinTheUsersLogAllowance) {
  SeparateHelper generous("run-failures", {"--requests-per-second=1000"}, /*keepLog=*/true);
  ASSERT_TRUE(generous.ready());
  // Root's files in root's folder below /tmp: admitted for alice, but hers to remove none of them.
  fs::path folder = kRoot / "failing";
  for (const char letter : {'a', 'b', 'c', 'd'}) folder /= std::string(200, letter);
  std::vector<std::string> flood = {(kBin / "signed").string(), "flood-with", "6"};
  for (int i = 0; i < 101; ++i) {
    const fs::path item = folder / ("item-" + std::to_string(i));
    testsupport::makeFile(item, "kept");
    flood.push_back(item.string());
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string summary = run(asUser(kAlice, flood)).output;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int served = 0;
  int busy = 0;
  ASSERT_EQ(std::sscanf(summary.c_str(), "served %d busy %d", &served, &busy), 2) << summary;
  EXPECT_EQ(served, 6);

  std::ifstream in(generous.log());
  size_t failureLines = 0;
  size_t failureBytes = 0;
  bool countedTheRest = false;
  for (std::string line; std::getline(in, line);) {
    const bool failure = line.find("Could not remove path=") != std::string::npos ||
                         line.find("more failed deletions") != std::string::npos;
    failureLines += failure ? 1 : 0;
    failureBytes += failure ? line.size() + 1 : 0;
    countedTheRest = countedTheRest || line.find("caused by user 4201 were not logged") != std::string::npos;
  }
  std::printf("failure flood: %d requests of 101 failing paths in %.1f s; %zu failure lines, %zu bytes, %ju bytes "
              "of log in all\n",
              served, seconds, failureLines, failureBytes, static_cast<std::uintmax_t>(fs::file_size(generous.log())));
  constexpr double kPerMinute = mossgate::kMaxUserLogLinesPerMinute;
  EXPECT_GT(failureLines, 0U);
  EXPECT_LE(failureLines, static_cast<size_t>(kPerMinute + kPerMinute * seconds / 60) + 1);
  EXPECT_TRUE(countedTheRest);
  EXPECT_TRUE(fs::exists(folder / "item-100"));
}

// Catches a signed client that another process of its user can still attach
// to once it has been checked: the files in its /proc directory belong to
// root, as they do only for a process that is not dumpable.
TEST_F(HelperServiceTest, SignedClientIsNotDumpable) {
  const fs::path ready = kRoot / "ready-dumpable";
  fs::create_directories(ready);
  fs::permissions(ready, fs::perms::all);
  Started holder(asUser(kAlice, {(kBin / "signed").string(), "hold", (ready / "held").string()}));
  for (int i = 0; i < 3000 && !fs::exists(ready / "held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(ready / "held"));
  struct stat process {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(holder.pid()) + "/status").c_str(), &process), 0);
  EXPECT_EQ(process.st_uid, 0U);
  (void)::kill(holder.pid(), SIGKILL);
  EXPECT_EQ(holder.finish().output, "accepted\n");
}

// Catches one user's flood of refused requests (item 5 of the red-team
// pass: 200 requests of 101 refused 1 200-byte paths) being served in full
// or written to the log in full: it is cut at the user's request budget,
// another user and root are answered meanwhile, and the log grows by at most
// a minute's refusal lines and the lines that count the rest.
TEST_F(HelperServiceTest, RequestFloodIsCutWhileOthersAreServed) {
  SeparateHelper budgeted("run-budget", {"--requests-per-second=5"}, /*keepLog=*/true);
  ASSERT_TRUE(budgeted.ready());
  const auto start = std::chrono::steady_clock::now();
  Started flood(asUser(kAlice, {(kBin / "signed").string(), "flood", "200", "101", "1200"}));
  EXPECT_EQ(run(asUser(kBob, {(kBin / "signed").string(), "call", "pingWithReply:", "[]"})).output,
            kVersionReply + "\n");
  EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, kVersionReply + "\n");
  int served = 0;
  int busy = 0;
  const std::string summary = flood.finish().output;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(std::sscanf(summary.c_str(), "served %d busy %d", &served, &busy), 2) << summary;
  EXPECT_EQ(served + busy, 200);
  // Five a second, one second's worth at once; a connection takes one too.
  EXPECT_LE(served, static_cast<int>(5 * seconds) + 5);
  // On a loaded machine the helper may answer those no faster than the
  // budget allows; cheap requests (empty lists) outrun it whatever the load.
  const std::string cheap = run(asUser(kAlice, {(kBin / "signed").string(), "flood", "200", "0", "0"})).output;
  ASSERT_EQ(std::sscanf(cheap.c_str(), "served %d busy %d", &served, &busy), 2) << cheap;
  EXPECT_GT(busy, 0);

  std::ifstream in(budgeted.log());
  size_t refusalLines = 0;
  size_t otherBytes = 0;
  bool toldBusy = false;
  bool countedTheRest = false;
  for (std::string line; std::getline(in, line);) {
    const bool refusal = line.find("Rejected privileged path") != std::string::npos ||
                         line.find("more refused paths") != std::string::npos ||
                         line.find("No allowlisted paths") != std::string::npos;
    refusalLines += refusal ? 1 : 0;
    otherBytes += refusal ? 0 : line.size() + 1;
    toldBusy = toldBusy || line.find("of user 4201 that the service is busy") != std::string::npos;
    countedTheRest = countedTheRest || line.find("for user 4201 were not logged") != std::string::npos;
  }
  // A minute's worth at once, then a minute's worth a minute.
  constexpr double kPerMinute = mossgate::kMaxRefusalLinesPerMinute;
  EXPECT_LE(refusalLines, static_cast<size_t>(kPerMinute + kPerMinute * seconds / 60) + 1);
  EXPECT_LT(otherBytes, 4096U);  // the counting lines and the activator's own
  EXPECT_TRUE(toldBusy);
  EXPECT_TRUE(countedTheRest);
}

// Catches a message past the budget that is dropped unanswered, or answered
// as a refusal: mossgatectl says the helper is busy and exits with 75.
TEST_F(HelperServiceTest, MessagePastTheBudgetIsToldBusy) {
  // The connection spends the one request a second; its ping has none left.
  SeparateHelper strict("run-strict", {"--requests-per-second=1"});
  ASSERT_TRUE(strict.ready());
  const Finished busy = run(asUser(kAlice, {(kBin / "mossgatectl").string(), "ping"}), kWithErrors);
  EXPECT_EQ(busy.exitStatus, 75);
  EXPECT_EQ(busy.output, "mossgatectl: the helper is busy, try again\n");
}

// Catches users who together fill every place locking out root and the
// administrators: the last places are kept for them.
TEST_F(HelperServiceTest, ReservedPlacesKeepRootAndAdministratorsServed) {
  SeparateHelper few("run-reserved", {"--max-connections=4", "--reserved-connections=2", "--connections-per-user=1",
                                      "--idle-timeout=600", "--send-timeout=600"});
  ASSERT_TRUE(few.ready());
  const fs::path ready = kRoot / "ready-reserved";
  fs::create_directories(ready);
  fs::permissions(ready, fs::perms::all);
  std::vector<Started> holders;
  for (const uid_t uid : {kAlice, kBob})
    holders.emplace_back(asUser(uid, {(kBin / "signed").string(), "hold", (ready / std::to_string(uid)).string()}));
  const auto held = [&] { return std::distance(fs::directory_iterator(ready), fs::directory_iterator()); };
  for (int i = 0; i < 3000 && held() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(held(), 2);

  const std::vector<std::string> ping = {(kBin / "signed").string(), "call", "pingWithReply:", "[]"};
  EXPECT_EQ(run(asUser(kCarol, ping)).output, "busy\n");
  EXPECT_EQ(run(ping).output, kVersionReply + "\n");
  EXPECT_EQ(run(asUser(kAdministrator, ping)).output, kVersionReply + "\n");
  for (Started& holder : holders) {
    (void)::kill(holder.pid(), SIGKILL);
    EXPECT_EQ(holder.finish().output, "accepted\n");
  }
}

// The threads of a process, as the kernel counts them.
int threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// `count` chains of `depth` nested folders "d" in `top`, all of `owner`'s.
void makeChains(const fs::path& top, int count, int depth, uid_t owner) {
  for (int chain = 0; chain < count; ++chain) {
    const fs::path first = top / ("c" + std::to_string(chain));
    fs::create_directories(first);
    ASSERT_EQ(::chown(first.c_str(), owner, owner), 0);
    int fd = ::open(first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level < depth && fd >= 0; ++level) {
      ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
      ASSERT_EQ(::fchownat(fd, "d", owner, owner, AT_SYMLINK_NOFOLLOW), 0);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ::close(fd);
  }
}

void makeEmptyFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) ::close(::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

// Catches users who together take what the helper owes everyone else (items
// 1 and 2 of the red-team pass): 8 users, each at their cap of connections,
// send the costliest removals they can over and over (deep chains refused
// past the depth limit, a folder of files that are not theirs, each named
// many times, whole and nested). Meanwhile root and another user are
// answered, the helper's threads stay within the users' shares, and a
// request past its user's share of work (here less than one request's) is
// told it stopped.
TEST_F(HelperServiceTest, CostlyRemovalsOfManyUsersLockNobodyOut) {
  SeparateHelper fair("run-fair", {"--entries-at-once=1000", "--entries-per-second=100"});
  ASSERT_TRUE(fair.ready());
  const std::vector<std::string> ping = {(kBin / "signed").string(), "call", "pingWithReply:", "[]"};
  ASSERT_EQ(run(ping).output, kVersionReply + "\n");
  const int idleThreads = threadsOf(fair.pid());

  constexpr int kUsers = 8;
  constexpr int kConnectionsEach = 4;
  std::vector<std::vector<Started>> flooders(kUsers);
  for (int u = 0; u < kUsers; ++u) {
    const uid_t uid = 4211 + u;
    const fs::path top = kRoot / "fair" / std::to_string(uid);
    fs::create_directories(top / "refused");
    ASSERT_EQ(::chown(top.c_str(), uid, uid), 0);
    ASSERT_EQ(::chown((top / "refused").c_str(), uid, uid), 0);
    makeEmptyFiles(top / "refused", 200);  // root's, in the user's folder: refused
    makeChains(top / "chains", 4, 515, uid);
    ASSERT_EQ(::chown((top / "chains").c_str(), uid, uid), 0);
    nlohmann::json paths = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) {
      paths.push_back((top / "chains").string());
      paths.push_back((top / "refused").string());
      paths.push_back((top / "chains/c0/d/d").string());
    }
    for (int c = 0; c < kConnectionsEach; ++c)
      flooders[u].emplace_back(asUser(uid, {(kBin / "signed").string(), "remove-loop", "5", paths.dump()}));
  }
  int mostThreads = 0;
  const auto sample = [&] { mostThreads = std::max(mostThreads, threadsOf(fair.pid())); };
  for (int i = 0; i < 20; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto timed = [&](const std::vector<std::string>& command) {
    const auto start = std::chrono::steady_clock::now();
    const std::string output = run(command).output;
    std::printf("  %s answered in %.0f ms under the flood\n", command.size() > 4 ? "uid 4202" : "root",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    sample();
    return output;
  };
  EXPECT_EQ(timed(ping), kVersionReply + "\n");
  EXPECT_EQ(timed(asUser(kBob, ping)), kVersionReply + "\n");
  for (int i = 0; i < 20; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  for (int u = 0; u < kUsers; ++u) {
    SCOPED_TRACE(4211 + u);
    int replies = 0;
    int stopped = 0;
    for (Started& flooder : flooders[u]) {
      const std::string summary = flooder.finish().output;
      int served = 0;
      int toldStopped = 0;
      int busy = 0;
      ASSERT_EQ(std::sscanf(summary.c_str(), "replies %d stopped %d busy %d", &served, &toldStopped, &busy), 3)
          << summary;
      replies += served;
      stopped += toldStopped;
    }
    EXPECT_GT(replies, 0);
    EXPECT_GT(stopped, 0);
  }
  // The helper's own, a thread per connection (each user's four, root's and
  // the bystander's), and each user's one removal at a time: one more walker
  // and two closers.
  EXPECT_LE(mostThreads, idleThreads + kUsers * kConnectionsEach + 2 + kUsers * 3);
  EXPECT_TRUE(fs::exists(kRoot / "fair/4211/chains/c0/d"));
  fs::remove_all(kRoot / "fair");
}

// Catches a removal that goes on once nobody waits for it: its client killed
// just after the first files went, the rest of a big folder stays, and the
// helper serves the next client.
TEST_F(HelperServiceTest, RemovalStopsWhenItsClientIsKilled) {
  const fs::path big = kRoot / "big";
  constexpr int kFiles = 200'000;
  makeEmptyFiles(big, kFiles);
  Started client({(kBin / "signed").string(), "call", "removePaths:withReply:", json(array(array(big.string())))});
  // The folder is read in large batches, in no set order: any of a spread of names may go first.
  const auto started = [&] {
    for (int i = 0; i < kFiles; i += 997) {
      if (!fs::exists(big / ("f" + std::to_string(i)))) return true;
    }
    return false;
  };
  for (int i = 0; i < 30'000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(started());
  (void)::kill(client.pid(), SIGKILL);
  (void)client.finish();
  const auto left = [&] {
    return fs::exists(big) ? std::distance(fs::directory_iterator(big), fs::directory_iterator()) : 0;
  };
  // Quiet once nothing more goes in a quarter of a second.
  long remaining = left();
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long now = left();
    if (now == remaining) break;
    remaining = now;
  }
  std::printf("  %ld of %d files left once the helper was quiet\n", remaining, kFiles);
  EXPECT_GT(remaining, 0);
  EXPECT_EQ(probe("signed", {"call", "pingWithReply:", "[]"}).output, kVersionReply + "\n");
  fs::remove_all(big);
}

}  // namespace
