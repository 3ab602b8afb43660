// MossgateHelper: the privileged service "app.Mossgate.Helper". The service
// manager starts it through socket activation and owns its lifetime; its
// only arguments are the service settings of helper_settings.h.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "helper/service/helper_settings.h"
#include "helper/service/privileged_helper_delegate.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/security/parser_worker.h"
#include "platform/xpc/ns_xpc_listener.h"

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  const auto settings = mossgate::parseHelperSettings(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<mossgate::HelperSettingsError>(&settings)) {
    std::fprintf(stderr, "MossgateHelper: %s\n", error->description.c_str());
    return kExitUsage;
  }
  const auto& chosen = std::get<mossgate::HelperSettings>(settings);
  const auto account = mossgate::resolveWorkerAccount(chosen.workerUser);
  if (const auto* error = std::get_if<mossgate::HelperSettingsError>(&account)) {
    std::fprintf(stderr, "MossgateHelper: %s\n", error->description.c_str());
    return kExitUsage;
  }
  security::setParserWorkerSettings({.uid = std::get<mossgate::WorkerAccount>(account).uid,
                                     .gid = std::get<mossgate::WorkerAccount>(account).gid,
                                     .executable = {}});
  security::ParserWorker::startSpares();
  // Every connection has a thread; by default each could get an allocator
  // pool of its own that keeps what a large message left behind. One pool
  // per core is as many as can be busy at once.
  (void)::mallopt(M_ARENA_MAX, static_cast<int>(std::max(2U, std::thread::hardware_concurrency())));

  // Both live as long as the process; the listener holds its delegate only weakly.
  static const auto delegate = std::make_shared<mossgate::PrivilegedHelperDelegate>(chosen.maxClientBytes(), chosen.removal);
  static xpc::NSXPCListener listener(mossgate::kHelperMachServiceName);
  listener.setDelegate(delegate);
  listener.setPrivilegedPeerTest(mossgate::isPrivilegedPeer);
  listener.setLimits(chosen.listener);
  if (auto problem = listener.resume()) {
    // Without its socket the service cannot serve anyone; say so rather than idle.
    std::fprintf(stderr, "MossgateHelper: %s\n", problem->c_str());
    return 1;
  }
  foundation::NSRunLoop::mainRunLoop().run();
  return 0;
}
