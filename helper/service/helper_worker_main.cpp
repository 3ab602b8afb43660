// MossgateHelperWorker: the parser worker of one MossgateHelper connection
// (platform/security/parser_worker.h). The helper starts it with its socket
// at descriptor 3 and the account to become; it readies what it will need,
// enters its sandbox, and then answers the helper until the socket closes.

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "helper/service/worker_sandbox.h"
#include "platform/posix/unique_fd.h"
#include "platform/security/code_check_answer.h"
#include "platform/security/code_mappings.h"
#include "platform/security/parser_worker.h"
#include "platform/security/static_code_check.h"
#include "platform/security/worker_wire.h"
#include "platform/xpc/message_frame.h"
#include "platform/xpc/xpc_wire_format.h"

#ifdef MOSSGATE_SANITIZED_BUILD
// The leak check at exit traces the process, which its sandbox forbids; the
// worker never exits through it anyway (see main).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

namespace worker = security::worker;

constexpr int kSocket = security::ParserWorker::kSocketDescriptor;
constexpr size_t kMaxDescriptors = 8;

bool parseId(std::string_view argument, std::string_view name, unsigned& value) {
  if (!argument.starts_with(name)) return false;
  argument.remove_prefix(name.size());
  const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
  return error == std::errc() && end == argument.data() + argument.size() && !argument.empty();
}

struct Received {
  size_t size = 0;
  std::vector<posix::UniqueFd> descriptors;
};

// One packet from the monitor; nothing when the monitor is gone (or sent
// what no monitor sends: a cut packet, too many descriptors).
std::optional<Received> receive(std::span<std::uint8_t> buffer) {
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(kMaxDescriptors * sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = 0;
  do {
    got = ::recvmsg(kSocket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  Received received{.size = static_cast<size_t>(got), .descriptors = {}};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
      received.descriptors.emplace_back(descriptor);
    }
  }
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return std::nullopt;
  return received;
}

bool send(std::span<const std::uint8_t> bytes) {
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(kSocket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

// Serves one request, received into `buffer`, with the monitor's answers
// to its questions received into `answers`; false when the worker should end.
bool serveOne(std::span<std::uint8_t> buffer, std::span<std::uint8_t> answers) {
  auto received = receive(buffer);
  if (!received) return false;
  worker::ByteReader reader(buffer.first(received->size));
  worker::Request kind{};
  if (!reader.number(kind)) return false;
  if (kind == worker::Request::decodeFrame) {
    if (!received->descriptors.empty()) return false;
    const auto packet = reader.rest();
    return send(xpc::encodeMessageFrame(xpc::decodeMessage(packet)));
  }
  if (kind != worker::Request::checkCode || received->descriptors.size() != worker::kCheckDescriptors) return false;
  const auto request = worker::decodeCodeCheckRequest(reader);
  if (!request) return false;
  // Questions to the monitor, in the middle of the check; a monitor that
  // answers out of form (or not at all) ends the worker.
  bool monitorGone = false;
  const auto question = [&](const worker::Bytes& asked, worker::Request expected) -> std::optional<worker::ByteReader> {
    if (monitorGone || !send(asked)) {
      monitorGone = true;
      return std::nullopt;
    }
    const auto got = receive(answers);
    worker::ByteReader in(answers.first(got ? got->size : 0));
    worker::Request answered{};
    if (!got || !got->descriptors.empty() || !in.number(answered) || answered != expected) {
      monitorGone = true;
      return std::nullopt;
    }
    return in;
  };
  security::MappedFileSource mapped;
  mapped.statPath = [&](const std::string& path) {
    std::optional<worker::PathStatus> status;
    if (auto in = question(worker::encodeStatPath(path), worker::Request::pathStatus))
      status = worker::decodePathStatus(*in);
    if (!status) monitorGone = true;
    return status.value_or(worker::PathStatus{.error = EIO, .file = {}});
  };
  mapped.statMappings = [&](std::span<const worker::MappedRange> ranges) {
    std::optional<std::vector<worker::MappedFile>> files;
    if (auto in = question(worker::encodeStatMappings(ranges), worker::Request::mappingStatuses))
      files = worker::decodeMappingStatuses(*in, ranges);
    if (!files) monitorGone = true;
    return files;
  };
  const std::span<const posix::UniqueFd, worker::kCheckDescriptors> files(received->descriptors.data(),
                                                                         worker::kCheckDescriptors);
  const worker::CodeVerdict verdict = security::answerCodeCheck(*request, files, mapped);
  return !monitorGone && send(worker::encode(verdict));
}

// Runs the check once on this very process, while files can still be
// opened: the first client's check then finds the allocator, OpenSSL's
// tables and the code of every step already warm. The verdict is of no use;
// the requirement fails after the chain is verified, so that no byte is hashed.
void warmUp() {
  const auto open = [](const char* name) { return posix::UniqueFd(::open(name, O_RDONLY | O_CLOEXEC)); };
  std::array<posix::UniqueFd, worker::kCheckDescriptors> files;
  files[worker::executableFile] = open("/proc/self/exe");
  files[worker::statusFile] = open("/proc/self/status");
  files[worker::environmentFile] = open("/proc/self/environ");
  files[worker::mapsFile] = open("/proc/self/maps");
  files[worker::pageMapFile] = open("/proc/self/pagemap");
  const worker::CodeCheckRequest request{
      .statusOwner = 0, .checkStatic = true, .requirement = "anchor apple generic and identifier \"-\""};
  security::MappedFileSource noFiles;  // this process's own mappings go unjudged
  (void)security::answerCodeCheck(request, files, noFiles);
  (void)xpc::encodeMessageFrame(xpc::decodeMessage(xpc::encodeMessage(
      {{"id", 1U}, {"selector", "pingWithReply:"}, {"arguments", xpc::XPCObject::array()}}).value_or(xpc::Packet{})));
}

// The exit status for what stopped the worker before it served: 2 when it
// was not started the way MossgateHelper starts it, 1 otherwise.
int exitStatusFor(const mossgate::Problem& problem) {
  std::fprintf(stderr, "MossgateHelperWorker: %s\n", problem.description.c_str());
  return problem.kind == mossgate::Problem::Kind::usage ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned uid = 0;
  unsigned gid = 0;
  if (argc != 3 || !parseId(argv[1], "--uid=", uid) || !parseId(argv[2], "--gid=", gid)) {
    return exitStatusFor({.description = "started by MossgateHelper only", .kind = mossgate::Problem::Kind::usage});
  }
  // Everything that loads or opens a file happens now, while it still can:
  // OpenSSL's set-up and root, and the time zone, which the C library reads
  // once, on the first conversion of a certificate's dates.
  ::tzset();
  if (!security::prepareStaticChecks()) return exitStatusFor({"the code-signing root could not be loaded"});
  warmUp();
  std::vector<std::uint8_t> buffer(sizeof(worker::Request) + xpc::kMaxMessageSize + 1);
  std::vector<std::uint8_t> answers(worker::kMaxMappingStatusesSize + 1);
  if (const auto sandboxed = mossgate::enterWorkerSandbox(uid, gid, kSocket); !sandboxed.ok()) {
    return exitStatusFor(sandboxed.failure());
  }
  while (serveOne(buffer, answers)) {
  }
  // Straight out: nothing is left to flush, and the sandbox allows no more.
  ::_exit(0);
}
