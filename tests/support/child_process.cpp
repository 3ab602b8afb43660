/*
 * Spawns a program with its standard output going to a pipe, then collects what it wrote and how
 * it exited. The constructor starts the child and keeps the reading ends; finish() drains the
 * pipe, reaps the process and reads any separate error text. run() does both in one call.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace testsupport {

namespace {

std::string readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// The pointers borrow from the strings, which must outlive the result.
std::vector<char*> nullTerminated(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Started::Started(const std::vector<std::string>& argv, const ChildOptions& options) {
  int pipeEnds[2];
  if (argv.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  output_ = pipeEnds[0];
  // A memory file takes error text without filling up as a pipe would, so finish() can read it
  // after the child exits.
  if (options.standardError == StandardError::separate) error_ = ::memfd_create("stderr", MFD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (options.standardError == StandardError::mergedIntoOutput)
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  if (error_ >= 0) posix_spawn_file_actions_adddup2(&actions, error_, STDERR_FILENO);

  const std::vector<char*> arguments = nullTerminated(argv);
  const std::vector<char*> environment =
      options.environment ? nullTerminated(*options.environment) : std::vector<char*>();
  char* const* envp = options.environment ? environment.data() : environ;
  // The first argument is used as a path; PATH is not searched.
  if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), envp) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
}

Started::Started(Started&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      error_(std::exchange(other.error_, -1)) {}

Started::~Started() {
  // Reaps a child nobody finished, which blocks until its output closes and it exits.
  if (pid_ > 0) (void)finish();
  if (output_ >= 0) ::close(output_);
  if (error_ >= 0) ::close(error_);
}

Finished Started::finish() {
  Finished finished;
  // Read before waiting: a child blocked on a full pipe would never exit.
  if (output_ >= 0) finished.output = readToEnd(output_);
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) finished.exitStatus = WEXITSTATUS(status);
  pid_ = -1;
  // The child's duplicate shares this file offset, so rewind past what it wrote.
  if (error_ >= 0 && ::lseek(error_, 0, SEEK_SET) == 0) finished.error = readToEnd(error_);
  return finished;
}

Finished run(const std::vector<std::string>& argv, const ChildOptions& options) {
  return Started(argv, options).finish();
}

}  // namespace testsupport
