#include "tests/helper/service/service_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace servicetest {

Started::Started(const std::vector<std::string>& argv, bool captureError) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (captureError) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

Started::Started(Started&& other) noexcept : pid_(other.pid_), output_(other.output_) {
  other.pid_ = -1;
  other.output_ = -1;
}

Started::~Started() {
  if (pid_ > 0) (void)finish();
  if (output_ >= 0) ::close(output_);
}

Finished Started::finish() {
  Finished finished;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    finished.output.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) finished.exitStatus = WEXITSTATUS(status);
  pid_ = -1;
  return finished;
}

Finished run(const std::vector<std::string>& argv, bool captureError) { return Started(argv, captureError).finish(); }

RunningHelper::RunningHelper(const std::filesystem::path& helper, const std::filesystem::path& bootstrapDirectory) {
  const std::filesystem::path socket = bootstrapDirectory / "app.Mossgate.Helper";
  const std::string listen = "--listen=" + socket.string();
  const char* argv[] = {"/usr/bin/systemd-socket-activate", "--seqpacket", listen.c_str(),
                        "--fdname=app.Mossgate.Helper", helper.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The activator chats on stderr; the helper's own log lines stay visible.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 500 && pid_ > 0; ++i) {
    if (std::filesystem::exists(socket)) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool RunningHelper::stillRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

RunningHelper::~RunningHelper() {
  if (pid_ <= 0) return;
  (void)::kill(pid_, SIGTERM);
  (void)::waitpid(pid_, nullptr, 0);
}

}  // namespace servicetest
