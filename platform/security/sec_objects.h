#pragma once

// What the Security stand-in's opaque references hold; shared by its calls
// on the monitor's side (sec_code.cpp) and those that read signatures
// (sec_static_code.cpp).

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/security/parser_worker.h"
#include "platform/security/requirement.h"
#include "platform/security/sec_base.h"

struct security::OpaqueSecCode {
  pid_t pid = 0;
  posix::UniqueFd pidfd;
  posix::UniqueFd connection;  // the socket the process came on, when known
  // The parser worker of the process's connection, when it came with one;
  // otherwise each check starts a worker of its own.
  std::optional<ParserWorker> worker;
};
struct security::OpaqueSecStaticCode {
  posix::UniqueFd file;
};
struct security::OpaqueSecRequirement {
  CompiledRequirement compiled;
  std::string text;  // what it was compiled from: the same text means the same requirement
};
