// Runs in a private root (tests/support): /run is its own, so a datagram
// socket bound at the journal's path stands in for systemd-journald.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/oslog/logger.h"
#include "platform/posix/unique_fd.h"

namespace oslog {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// The journal's native protocol: "KEY=value\n", or for a value holding a
// line feed "KEY\n", its length as 64-bit little endian, the value, "\n".
std::map<std::string, std::string> journalFields(std::string_view datagram) {
  std::map<std::string, std::string> fields;
  while (!datagram.empty()) {
    const size_t end = datagram.find('\n');
    const std::string_view line = datagram.substr(0, end);
    if (const size_t equals = line.find('='); equals != std::string_view::npos) {
      fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
      datagram.remove_prefix(end == std::string_view::npos ? datagram.size() : end + 1);
      continue;
    }
    std::uint64_t size = 0;
    const std::string_view rest = datagram.substr(end + 1);
    if (rest.size() < sizeof size) break;
    for (size_t i = 0; i < sizeof size; ++i) size |= std::uint64_t{static_cast<unsigned char>(rest[i])} << (8 * i);
    fields[std::string(line)] = std::string(rest.substr(sizeof size, size));
    datagram = rest.substr(std::min(rest.size(), sizeof size + size + 1));
  }
  return fields;
}

// A datagram socket at the journal's path, gone at the end of the scope.
class FakeJournal {
 public:
  FakeJournal() {
    std::filesystem::create_directories(std::filesystem::path(kJournalSocket).parent_path());
    socket_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kJournalSocket);
    bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~FakeJournal() { (void)::unlink(kJournalSocket); }
  FakeJournal(const FakeJournal&) = delete;
  FakeJournal& operator=(const FakeJournal&) = delete;

  [[nodiscard]] bool bound() const { return bound_; }
  // The datagram already queued (the journal client sends before it returns).
  [[nodiscard]] std::string received() const {
    std::string datagram(64 * 1024, '\0');
    const ssize_t size = ::recv(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
    datagram.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return datagram;
  }

 private:
  posix::UniqueFd socket_;
  bool bound_ = false;
};

// What the logger writes to stderr while `write` runs.
template <typename Write>
std::string capturedStandardError(Write write) {
  const posix::UniqueFd capture(::memfd_create("stderr", MFD_CLOEXEC));
  const posix::UniqueFd saved(::dup(STDERR_FILENO));
  (void)::dup2(capture.get(), STDERR_FILENO);
  write();
  (void)::dup2(saved.get(), STDERR_FILENO);
  std::string text(4096, '\0');
  const ssize_t size = ::pread(capture.get(), text.data(), text.size(), 0);
  text.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return text;
}

// Catches a journal line cut at a NUL (a path "/tmp/a\0/Users/dev/.ssh/id"
// logged as "/tmp/a"), or control bytes escaped differently on the journal
// and on stderr.
TEST(JournalLog, EscapesControlBytesTheSameWayAsStderr) {
  const Logger log("app.Mossgate", "PathAllowlist");
  const std::string_view hostile("/tmp/a\0/Users/dev/.ssh/id\n\x1b[2J\\", 31);
  const std::string expected = "Rejected privileged path path=/tmp/a\\x00/Users/dev/.ssh/id\\n\\x1b[2J\\\\";

  {
    FakeJournal journal;
    ASSERT_TRUE(journal.bound());
    log.notice("Rejected privileged path path=%{public}s", hostile);
    const auto fields = journalFields(journal.received());
    ASSERT_TRUE(fields.contains("MESSAGE"));
    EXPECT_EQ(fields.at("MESSAGE"), expected);
    EXPECT_EQ(fields.at("PRIORITY"), "5");
    EXPECT_EQ(fields.at("SUBSYSTEM"), "app.Mossgate");
    EXPECT_EQ(fields.at("CATEGORY"), "PathAllowlist");
  }

  // With no journal the same message goes to stderr, escaped the same way.
  const std::string line =
      capturedStandardError([&] { log.notice("Rejected privileged path path=%{public}s", hostile); });
  EXPECT_TRUE(line.ends_with("] " + expected + "\n")) << line;
  EXPECT_NE(line.find("<Default> [app.Mossgate:PathAllowlist]"), std::string::npos) << line;
}

}  // namespace
}  // namespace oslog
