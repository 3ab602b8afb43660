#include "tests/helper/service/service_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace servicetest {

RunningHelper::RunningHelper(const std::filesystem::path& helper, const std::filesystem::path& bootstrapDirectory,
                             const std::vector<std::string>& settings, const std::filesystem::path& logFile,
                             const std::vector<std::string>& launcher) {
  const std::filesystem::path socket = bootstrapDirectory / "app.Mossgate.Helper";
  const std::string listen = "--listen=" + socket.string();
  std::vector<const char*> argv;
  for (const std::string& word : launcher) argv.push_back(word.c_str());
  argv.insert(argv.end(), {"/usr/bin/systemd-socket-activate", "--seqpacket", listen.c_str(),
                           "--fdname=app.Mossgate.Helper", helper.c_str()});
  for (const std::string& setting : settings) argv.push_back(setting.c_str());
  // No account is looked up in the machine's /etc: the workers get a uid of their own.
  const std::string workerUser = "--worker-user=" + std::to_string(kWorkerUid);
  argv.push_back(workerUser.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The activator chats on stderr; the helper's own log lines stay visible.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!logFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 500 && pid_ > 0; ++i) {
    if (std::filesystem::exists(socket)) {
      std::error_code failed;
      std::filesystem::permissions(socket, std::filesystem::perms(0666), failed);
      ready_ = !failed;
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
