// The Debian package as a user gets it: what dpkg would install, and the
// installed helper serving the installed client, started the way its socket
// unit says. Runs in a private root (needs root); no running systemd needed.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/unique_fd.h"
#include "platform/security/code_signature.h"
#include "platform/security/code_signing.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::Finished;
using testsupport::run;
using testsupport::StandardError;
using testsupport::Started;

const fs::path kPackage = MOSSGATE_PACKAGE_PATH;
const fs::path kDebugPackage = MOSSGATE_DEBUG_PACKAGE_PATH;
// A second helper, built with a throw-away key and root made for this run.
const fs::path kThrowawayHelper = MOSSGATE_THROWAWAY_HELPER_PATH;
const fs::path kThrowawaySigning = MOSSGATE_THROWAWAY_SIGNING_DIR;

// Programs run by absolute path (posix_spawn does not search PATH).
const ChildOptions kWithErrors{.standardError = StandardError::mergedIntoOutput};
const fs::path kInstalled = "/tmp/installed";  // dpkg -x of the package
// Where the release keeps its units: /lib/systemd/system on Debian 12,
// /usr/lib/systemd/system on 13.
const std::string kUnits = MOSSGATE_UNIT_DIRECTORY;
const fs::path kUnitDirectory = kInstalled / fs::path(kUnits).relative_path();
const fs::path kInstalledHelper = kInstalled / "usr/libexec/mossgate/MossgateHelper";
const fs::path kInstalledClient = kInstalled / "usr/bin/mossgatectl";
const fs::path kInstalledSysusers = kInstalled / "usr/lib/sysusers.d/mossgate.conf";

constexpr int kExitRefused = 77;  // mossgatectl: the helper turned this copy away

// "Key=value" lines of a unit file; a key given twice keeps every value.
std::multimap<std::string, std::string> unitSettings(const fs::path& unit) {
  std::multimap<std::string, std::string> settings;
  std::ifstream in(unit);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    settings.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

std::string setting(const fs::path& unit, const std::string& key) {
  const auto settings = unitSettings(unit);
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

std::string fileText(const fs::path& path) {
  const std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> split;
  for (std::string word; in >> word;) split.push_back(word);
  return split;
}

// The helper as the installed units start it: the socket's path, kind and
// name, and the file system as the service's ProtectSystem=strict leaves it,
// read-only but for its ReadWritePaths (emulated with a mount namespace of
// its own, since no service manager runs here). `socketDirectory` moves the
// socket, for a second helper beside the first.
class UnitStartedHelper {
  // Free on this machine: the account exists only in the helper's namespace.
  static constexpr unsigned kWorkerId = 64123;

  // The one account the package's sysusers file makes ("u NAME ...").
  static std::string workerAccount() {
    std::istringstream lines(fileText(kInstalledSysusers));
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> fields = words(line);
      if (fields.size() > 1 && fields[0] == "u") return fields[1];
    }
    ADD_FAILURE() << kInstalledSysusers << " makes no account";
    return "_no-account";
  }

 public:
  UnitStartedHelper(const fs::path& helper, const fs::path& socketDirectory) {
    const fs::path socketUnit = kUnitDirectory / "app.Mossgate.Helper.socket";
    const fs::path serviceUnit = kUnitDirectory / "app.Mossgate.Helper.service";
    const fs::path listen = setting(socketUnit, "ListenSequentialPacket");
    socket_ = socketDirectory / listen.filename();
    fs::create_directories(socketDirectory);

    std::string writable;
    for (std::string path : words(setting(serviceUnit, "ReadWritePaths"))) {
      if (path.starts_with('-')) path.erase(0, 1);
      writable += " '" + path + "'";
    }
    // The shell runs as the activated process itself (exec keeps the pid
    // that LISTEN_PID names), after making its own mounts. Recursive binds,
    // as the service manager makes them: what is mounted below a writable
    // path (the build tree of a clone under /tmp) stays in sight.
    // The account of its parser workers, as the package's sysusers file
    // makes it at install, in passwd and group files of the helper's own
    // mount namespace: the machine's are not touched.
    const fs::path passwd = socketDirectory / "passwd";
    const fs::path group = socketDirectory / "group";
    const std::string account = workerAccount();
    testsupport::makeFile(passwd, fileText("/etc/passwd") + account + ":x:" + std::to_string(kWorkerId) +
                                      ":" + std::to_string(kWorkerId) + "::/:/usr/sbin/nologin\n");
    testsupport::makeFile(group, fileText("/etc/group") + account + ":x:" + std::to_string(kWorkerId) + ":\n");
    const std::string script = "for p in" + writable +
                               "; do if [ -e \"$p\" ]; then mount --rbind \"$p\" \"$p\" || exit 1; fi; done\n"
                               "mount --bind '" + passwd.string() + "' /etc/passwd || exit 1\n"
                               "mount --bind '" + group.string() + "' /etc/group || exit 1\n"
                               "mount -o remount,bind,ro / || exit 1\n"
                               "exec \"$0\"\n";
    process_.emplace(std::vector<std::string>{"/usr/bin/systemd-socket-activate", "--seqpacket", "--listen=" + socket_.string(),
                                              "--fdname=" + setting(socketUnit, "FileDescriptorName"), "/usr/bin/unshare",
                                              "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                              helper.string()},
                     kWithErrors);
    for (int attempt = 0; attempt < 200 && !fs::exists(socket_); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // SocketMode= of the unit: every local user may connect.
    if (fs::exists(socket_)) ::chmod(socket_.c_str(), static_cast<mode_t>(std::stoi(setting(socketUnit, "SocketMode"), nullptr, 8)));
  }
  ~UnitStartedHelper() {
    ::kill(process_->pid(), SIGTERM);
    const Finished finished = process_->finish();
    if (!finished.output.empty()) std::printf("helper log:\n%s", finished.output.c_str());
  }
  UnitStartedHelper(const UnitStartedHelper&) = delete;
  UnitStartedHelper& operator=(const UnitStartedHelper&) = delete;

  [[nodiscard]] bool listening() const { return fs::exists(socket_); }
  // Whether the helper's root is mounted read-only, as ProtectSystem=strict
  // leaves it; the helper runs once the first client has connected.
  [[nodiscard]] bool rootIsReadOnly() const {
    std::ifstream mounts("/proc/" + std::to_string(process_->pid()) + "/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
      const std::vector<std::string> fields = words(line);  // id parent dev root mountpoint options ...
      if (fields.size() > 5 && fields[4] == "/") return fields[5].starts_with("ro");
    }
    return false;
  }

 private:
  fs::path socket_;
  std::optional<Started> process_;
};

Finished client(const fs::path& program, std::vector<std::string> arguments, const fs::path& socketDirectory = {}) {
  arguments.insert(arguments.begin(), program.string());
  ChildOptions options = kWithErrors;
  if (!socketDirectory.empty()) {
    std::vector<std::string> environment{"MOSSGATE_BOOTSTRAP_DIR=" + socketDirectory.string()};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    options.environment = environment;
  }
  return run(arguments, options);
}

void cutSignature(const fs::path& file) {
  security::CodeSignature signature;
  {
    const posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(security::readCodeSignature(fd.get(), signature), security::errSecSuccess);
  }
  fs::resize_file(file, signature.codeLength);
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::remove_all(kInstalled);
    fs::create_directories(kInstalled);
    const Finished extracted = run({"/usr/bin/dpkg", "-x", kPackage.string(), kInstalled.string()}, kWithErrors);
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.output;
  }
  static void TearDownTestSuite() { fs::remove_all(kInstalled); }
};

// A file missing from the package, or shipped with the wrong owner or mode
// (a world-writable unit, a helper that is not executable).
TEST_F(PackageTest, ListsEveryFileOwnedByRootWithItsMode) {
  const Finished listing = run({"/usr/bin/dpkg-deb", "-c", kPackage.string()}, kWithErrors);
  ASSERT_EQ(listing.exitStatus, 0) << listing.output;
  std::map<std::string, std::string> modes;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = words(line);
    ASSERT_GE(fields.size(), 6u) << line;
    EXPECT_EQ(fields[1], "root/root") << line;
    modes[fields.back()] = fields[0];
  }
  const struct {
    std::string path;
    const char* mode;
  } expected[] = {
      {"./usr/libexec/mossgate/MossgateHelper", "-rwxr-xr-x"},
      {"./usr/libexec/mossgate/MossgateHelperWorker", "-rwxr-xr-x"},
      {"./usr/lib/sysusers.d/mossgate.conf", "-rw-r--r--"},
      {"./usr/bin/mossgatectl", "-rwxr-xr-x"},
      {"./usr/bin/mossgate-widget-host", "-rwxr-xr-x"},
      {"./usr/bin/mossgate-widget", "-rwxr-xr-x"},
      {"./usr/bin/mossgate", "-rwxr-xr-x"},
      {"./usr/share/icons/hicolor/scalable/apps/app.Mossgate.svg", "-rw-r--r--"},
      {"." + kUnits + "/app.Mossgate.Helper.socket", "-rw-r--r--"},
      {"." + kUnits + "/app.Mossgate.Helper.service", "-rw-r--r--"},
      {"./usr/share/applications/app.Mossgate.desktop", "-rw-r--r--"},
      {"./usr/share/applications/app.Mossgate.Widget.desktop", "-rw-r--r--"},
      {"./usr/share/mossgate/autostart/app.Mossgate.Widget.desktop", "-rw-r--r--"},
      {"./usr/share/gnome-shell/extensions/mossgate-widget@mossgate.app/extension.js", "-rw-r--r--"},
      {"./usr/share/gnome-shell/extensions/mossgate-widget@mossgate.app/metadata.json", "-rw-r--r--"},
      {"./usr/share/locale/de/LC_MESSAGES/mossgate.mo", "-rw-r--r--"},
      {"./usr/share/man/man1/mossgate.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/mossgatectl.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/mossgate-widget.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/mossgate-widget-host.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man8/MossgateHelper.8.gz", "-rw-r--r--"},
      {"./usr/share/bash-completion/completions/mossgatectl", "-rw-r--r--"},
      {"./usr/share/doc/mossgate/copyright", "-rw-r--r--"},
  };
  for (const auto& file : expected) {
    SCOPED_TRACE(file.path);
    ASSERT_TRUE(modes.contains(file.path));
    EXPECT_EQ(modes[file.path], file.mode);
  }
}

// A package that hides its version, its computed Depends or the fact that
// it carries the development signing; a version that would not order below
// the next release's package, or below the project's own.
TEST_F(PackageTest, ControlNamesVersionLibrariesAndDevelopmentSigning) {
  const std::string version = MOSSGATE_PACKAGE_VERSION;
  EXPECT_EQ(kPackage.filename(), "mossgate_" + version + "_amd64.deb");
  EXPECT_TRUE(version.starts_with("1.12.0~deb")) << version;
  const Finished control =
      run({"/usr/bin/dpkg-deb", "-f", kPackage.string(), "Version", "Depends", "Description"}, kWithErrors);
  ASSERT_EQ(control.exitStatus, 0) << control.output;
  EXPECT_NE(control.output.find("Version: " + version + "\n"), std::string::npos) << control.output;
  EXPECT_NE(control.output.find("libssl3"), std::string::npos) << control.output;
  EXPECT_NE(control.output.find("(development build)\n"), std::string::npos) << control.output;
  const Finished reported = client(kInstalledClient, {"--version"});
  EXPECT_EQ(reported.output, "mossgatectl 1.12.0 (development signing certificates, not a release)\n");
}

// Debug info left in the shipped executables (more bytes to hash), missing
// from the -dbgsym package, or not found by gdb through the build id; or an
// executable changed after it was signed.
TEST_F(PackageTest, DebugInfoShipsApartFromTheSignedExecutables) {
  const Finished listing = run({"/usr/bin/dpkg-deb", "-c", kDebugPackage.string()}, kWithErrors);
  ASSERT_EQ(listing.exitStatus, 0) << listing.output;
  for (const fs::path executable : {"usr/libexec/mossgate/MossgateHelper", "usr/bin/mossgatectl", "usr/bin/mossgate"}) {
    SCOPED_TRACE(executable);
    const Finished note = run({"/usr/bin/readelf", "-n", "-W", (kInstalled / executable).string()}, kWithErrors);
    const size_t id = note.output.find("Build ID: ");
    ASSERT_NE(id, std::string::npos) << note.output;
    const std::string buildId = words(note.output.substr(id + 10)).front();
    const std::string debug = "./usr/lib/debug/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2) + ".debug";
    EXPECT_NE(listing.output.find(debug + "\n"), std::string::npos) << listing.output;
    const Finished sections = run({"/usr/bin/readelf", "-S", "-W", (kInstalled / executable).string()}, kWithErrors);
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
    EXPECT_NE(sections.output.find(".gnu_debuglink"), std::string::npos);
    security::CodeSignature signature;
    const posix::UniqueFd fd(::open((kInstalled / executable).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(security::readCodeSignature(fd.get(), signature), security::errSecSuccess);
    EXPECT_TRUE(security::codeMatchesSignature(fd.get(), signature));
  }
}

// A unit that the service manager would reject or half-ignore (a misspelt
// or misplaced setting shows as a warning here).
TEST_F(PackageTest, UnitsPassSystemdAnalyzeVerify) {
  // The targets the units hang off come from this machine's systemd.
  for (const auto& entry : fs::directory_iterator("/usr/lib/systemd/system")) {
    if (entry.path().extension() == ".target" && entry.is_regular_file())
      fs::copy_file(entry.path(), kUnitDirectory / entry.path().filename(), fs::copy_options::skip_existing);
  }
  const Finished verified =
      run({"/usr/bin/systemd-analyze", "verify", "--man=no", "--root=" + kInstalled.string(),
           kUnits + "/app.Mossgate.Helper.socket", kUnits + "/app.Mossgate.Helper.service"},
          kWithErrors);
  EXPECT_EQ(verified.exitStatus, 0) << verified.output;
  EXPECT_EQ(verified.output, "");
  EXPECT_EQ(setting(kUnitDirectory / "app.Mossgate.Helper.socket", "PassCredentials"), "yes");
  EXPECT_EQ(setting(kUnitDirectory / "app.Mossgate.Helper.service", "ExecStart"),
            "/usr/libexec/mossgate/MossgateHelper");
}

// A unit whose sandbox leaves a place the allowlist admits read-only: the
// emulation below opens ReadWritePaths= only, so the unit must not add a
// ProtectHome= that the service manager would lay over them. And a socket
// file left in /run once the socket is stopped or the package removed.
TEST_F(PackageTest, UnitsLeaveEveryAdmittedPlaceWritable) {
  const fs::path service = kUnitDirectory / "app.Mossgate.Helper.service";
  EXPECT_EQ(setting(service, "ProtectHome"), "no");
  EXPECT_EQ(setting(service, "ProtectSystem"), "strict");
  const std::vector<std::string> writable = words(setting(service, "ReadWritePaths"));
  for (const char* place : {"-/home", "-/root", "-/Users", "-/tmp", "-/var/folders", "-/Library/Developer"}) {
    SCOPED_TRACE(place);
    EXPECT_NE(std::find(writable.begin(), writable.end(), place), writable.end());
  }
  EXPECT_EQ(setting(kUnitDirectory / "app.Mossgate.Helper.socket", "RemoveOnStop"), "yes");
}

// Text files that tools read line by line, cut short of their final newline.
TEST_F(PackageTest, TextFilesEndWithANewline) {
  const fs::path units = kUnitDirectory.lexically_relative(kInstalled);
  const std::vector<fs::path> files = {"usr/share/bash-completion/completions/mossgatectl",
                                       units / "app.Mossgate.Helper.socket",
                                       units / "app.Mossgate.Helper.service",
                                       "usr/share/applications/app.Mossgate.desktop",
                                       "usr/share/applications/app.Mossgate.Widget.desktop",
                                       "usr/share/doc/mossgate/copyright"};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file);
    std::ifstream in(kInstalled / file, std::ios::binary);
    char last = 0;
    ASSERT_TRUE(in.seekg(-1, std::ios::end) && in.get(last));
    EXPECT_EQ(last, '\n');
  }
}

// The installed helper, behind the installed unit's read-only file system,
// failing to delete in a place its allowlist admits; or serving a copy of
// the client that nobody signed.
TEST_F(PackageTest, InstalledHelperServesTheInstalledClientOnly) {
  const std::vector<fs::path> caches = {
      "/Users/dev/Library/Caches/com.example.ide/index.db",
      "/Users/dev/.npm/_cacache/content-v2/blob",
      "/Library/Developer/CoreSimulator/Caches/dyld/cache",
      "/tmp/com.example.build/objects.o",
      "/var/folders/xy/abc123/T/scratch",
      "/root/.cache/pip/wheel",
  };
  for (const fs::path& cache : caches) testsupport::makeFile(cache, "reclaimable");
  testsupport::makeFile("/Users/dev/.ssh/id_ed25519", "secret");
  const UnitStartedHelper helper(kInstalledHelper, "/run/mossgate");
  ASSERT_TRUE(helper.listening());

  const Finished ping = client(kInstalledClient, {"ping"});
  EXPECT_EQ(ping.exitStatus, 0) << ping.output;
  EXPECT_EQ(ping.output, "MossgateHelper/1.12.0/25\n");
  EXPECT_TRUE(helper.rootIsReadOnly());

  std::vector<std::string> request = {"remove", "--json"};
  for (const fs::path& cache : caches) request.push_back(cache.parent_path().string());
  request.push_back("/Users/dev/.ssh/id_ed25519");
  const Finished removed = client(kInstalledClient, request);
  EXPECT_EQ(removed.exitStatus, 0) << removed.output;
  EXPECT_NE(removed.output.find(R"("rejected":["/Users/dev/.ssh/id_ed25519"])"), std::string::npos)
      << removed.output;
  for (const fs::path& cache : caches) EXPECT_FALSE(testsupport::entryExists(cache.parent_path())) << cache;
  EXPECT_TRUE(fs::exists("/Users/dev/.ssh/id_ed25519"));

  // The same program with its signature cut off.
  const fs::path unsignedCopy = "/tmp/mossgatectl-unsigned";
  fs::copy_file(kInstalledClient, unsignedCopy, fs::copy_options::overwrite_existing);
  cutSignature(unsignedCopy);
  const Finished refused = client(unsignedCopy, {"ping"});
  EXPECT_EQ(refused.exitStatus, kExitRefused) << refused.output;
  fs::remove_all("/Users/dev");
}

// MOSSGATE_SIGNING_KEY/CERT and MOSSGATE_TRUSTED_ROOT not reaching the
// helper: it must serve a client signed with the key it was built for, and
// turn away the client signed with the development key.
TEST_F(PackageTest, HelperBuiltWithAnotherKeyServesOnlyThatKey) {
  const fs::path socketDirectory = "/run/mossgate-throwaway";
  const UnitStartedHelper helper(kThrowawayHelper, socketDirectory);
  ASSERT_TRUE(helper.listening());

  const fs::path resigned = "/tmp/mossgatectl-throwaway";
  fs::copy_file(kInstalledClient, resigned, fs::copy_options::overwrite_existing);
  const auto problem = security::signCodeFile(resigned, "app.Mossgate", kThrowawaySigning / "team.pem",
                                              kThrowawaySigning / "team.key");
  ASSERT_FALSE(problem.has_value()) << *problem;

  const Finished served = client(resigned, {"ping"}, socketDirectory);
  EXPECT_EQ(served.exitStatus, 0) << served.output;
  EXPECT_EQ(served.output, "MossgateHelper/1.12.0/25\n");
  const Finished refused = client(kInstalledClient, {"ping"}, socketDirectory);
  EXPECT_EQ(refused.exitStatus, kExitRefused) << refused.output;
}

}  // namespace
