#pragma once

// The monitor's side of the parser worker: an unprivileged, sandboxed
// process (MossgateHelperWorker) that does every parse of bytes a client
// chose — its executable's signature, its /proc text, its messages — so that
// root never does. Root opens what is to be read and hands the descriptors
// over; the worker answers in the small fixed forms of worker_wire.h, which
// root checks again before it acts on them.
//
// One worker serves one connection and exits with it. A worker that dies,
// hangs or answers out of form ends that connection, never the service.
// Starting one (exec, loading OpenSSL) takes a few milliseconds, so a few
// spare workers are kept started ahead, each still for one connection only.

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/posix/unique_fd.h"

namespace security {

// Whom the workers run as and which program they are. A uid of their own
// (never root's) keeps them from every file and process of the system's
// users; each also makes itself undumpable, so not even another worker can
// attach to it.
struct ParserWorkerSettings {
  uid_t uid = 65534;  // nobody, until the service names its own account
  gid_t gid = 65534;
  std::string executable;  // empty: MossgateHelperWorker beside this program
};

// Before the first worker starts.
void setParserWorkerSettings(ParserWorkerSettings settings);
[[nodiscard]] ParserWorkerSettings parserWorkerSettings();

class ParserWorker {
 public:
  // The descriptor the worker finds its socket at.
  static constexpr int kSocketDescriptor = 3;
  // The longest packet either side sends: a decoded message frame
  // (platform/xpc/message_frame.h) or a check request with a full table.
  static constexpr int kMaxPacketSize = 2 * 128 * 1024 + 64;
  // Longer than this on one answer, and the worker is taken to be hung.
  static constexpr std::chrono::milliseconds kAnswerTimeout{30'000};
  // How long an ended worker is waited for before it is left behind.
  static constexpr std::chrono::milliseconds kEndTimeout{5'000};

  // Spare workers kept started ahead of the connections that will take them.
  static constexpr size_t kSpareWorkers = 8;

  // A worker of its own for the caller: a spare, or a new one when there is
  // none; nullopt when none can be started. Taken spares are replaced in
  // the background.
  [[nodiscard]] static std::optional<ParserWorker> start();
  // Starts keeping spares, up to kSpareWorkers (the service does at its start).
  static void startSpares();
  // Another handle on a running worker, from borrowed descriptors; it does
  // not end the worker when it goes.
  [[nodiscard]] static std::optional<ParserWorker> borrow(int socket, int pidfd);

  ParserWorker(ParserWorker&&) noexcept = default;
  ParserWorker& operator=(ParserWorker&&) noexcept;
  ParserWorker(const ParserWorker&) = delete;
  ParserWorker& operator=(const ParserWorker&) = delete;
  // The worker's owner kills it and waits for it: a worker never outlives
  // its connection, whatever it is doing.
  ~ParserWorker();

  [[nodiscard]] int socket() const { return socket_.get(); }
  [[nodiscard]] int pidfd() const { return pidfd_.get(); }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Sends one packet, `bytes` then `more`, with descriptors if given; false
  // when the worker is gone.
  [[nodiscard]] bool send(std::span<const std::uint8_t> bytes, std::span<const int> descriptors = {},
                          std::span<const std::uint8_t> more = {}) const;

  enum class Outcome {
    packet,     // `bytes` holds the worker's next packet
    gone,       // the worker died, closed its end or sent more than `buffer` holds
    abandoned,  // `abandoned` said the answer is no longer wanted
    timedOut,   // no answer within kAnswerTimeout
  };
  struct Received {
    Outcome outcome = Outcome::gone;
    std::span<const std::uint8_t> bytes;
  };
  // Waits for the worker's next packet into `buffer`. Any event on one of
  // `abandonWhen` (a client that exits or hangs up) means the answer is no
  // longer wanted: the worker is then killed.
  [[nodiscard]] Received receive(std::span<std::uint8_t> buffer, std::span<const pollfd> abandonWhen = {}) const;

  // Ends the worker now (it is killed, not asked).
  void kill() const;

 private:
  ParserWorker(posix::UniqueFd socket, posix::UniqueFd pidfd, pid_t pid, bool owned)
      : socket_(std::move(socket)), pidfd_(std::move(pidfd)), pid_(pid), owned_(owned) {}
  [[nodiscard]] static std::optional<ParserWorker> spawn();
  [[nodiscard]] bool hasExited() const;
  void end();

  posix::UniqueFd socket_;
  posix::UniqueFd pidfd_;
  pid_t pid_ = 0;
  bool owned_ = false;
};

}  // namespace security
