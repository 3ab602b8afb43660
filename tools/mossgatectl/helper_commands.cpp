// ping and remove: the companion app's calls to the privileged helper.
//
// Exit status: 0 when the helper's reply arrived, whatever it says; 2 for a
// usage error; 69 when the helper cannot be reached; 75 when it is busy (try
// again later); 77 when it refused this client; 70 when the connection broke
// or the reply was malformed.
//
// The connection is closed before anything is printed: a reader that is slow
// to take the output must not keep a place at the helper.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "helper/service/privileged_helper_proxy.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/exit_status.h"

namespace mossgatectl {

namespace {

mossgate::Problem failure(mossgate::Problem problem) {
  std::fprintf(stderr, "mossgatectl: %s\n", problem.description.c_str());
  return problem;
}

// What a reply block leaves to print once the connection is closed.
using Output = std::function<void()>;

// Connects and runs `call` with a proxy; `call` keeps what is to be printed
// in the Output it is given.
template <typename Call>
mossgate::Status withHelper(Call call) {
  Output output;
  mossgate::Status answered;
  {
    auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
    if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) return failure(mossgate::helperProblem(*error));
    auto& connection = std::get<xpc::XPCClientConnection>(connected);
    mossgate::PrivilegedHelperProxy helper(connection, [&](const mossgate::Problem& problem) { answered = problem; });
    call(helper, output);
  }
  if (!answered.ok()) return failure(answered.failure());
  if (output) output();
  return {};
}

void printForPerson(bool success, const std::optional<std::string>& message, const std::vector<std::string>& rejected) {
  std::printf("success: %s\n", success ? "yes" : "no");
  if (message) {
    std::printf("message:\n");
    size_t start = 0;
    while (start <= message->size()) {
      const size_t end = std::min(message->find('\n', start), message->size());
      std::printf("  %s\n", message->substr(start, end - start).c_str());
      start = end + 1;
    }
  }
  std::printf("rejected: %zu\n", rejected.size());
  for (const std::string& path : rejected) std::printf("  %s\n", path.c_str());
}

void printJson(bool success, const std::optional<std::string>& message, const std::vector<std::string>& rejected) {
  const nlohmann::ordered_json reply = {{"success", success},
                                {"message", message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr)},
                                {"rejected", rejected}};
  // Paths need not be UTF-8; such bytes print as U+FFFD rather than failing.
  std::printf("%s\n", reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

mossgate::Status runPing(const Arguments& arguments) {
  if (!arguments.empty()) {
    std::fputs("usage: mossgatectl ping\n", stderr);
    return failed(mossgate::Problem::Kind::usage, "usage: mossgatectl ping");
  }
  return withHelper([](mossgate::PrivilegedHelperProtocol& helper, Output& output) {
    helper.pingWithReply([&output](const std::string& version) {
      output = [version] { std::printf("%s\n", version.c_str()); };
    });
  });
}

mossgate::Status runRemove(const Arguments& arguments) {
  bool json = false;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument == "--json" && paths.empty() && !json) {
      json = true;
    } else {
      paths.push_back(argument);
    }
  }
  return withHelper([&](mossgate::PrivilegedHelperProtocol& helper, Output& output) {
    helper.removePaths(paths, [json, &output](bool success, std::optional<std::string> message,
                                              std::vector<std::string> rejected) {
      output = [json, success, message = std::move(message), rejected = std::move(rejected)] {
        (json ? printJson : printForPerson)(success, message, rejected);
      };
    });
  });
}

}  // namespace mossgatectl
