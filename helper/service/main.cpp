// MossgateHelper: the privileged service "app.Mossgate.Helper". The service
// manager starts it through socket activation and owns its lifetime; its
// only arguments are the service settings of helper_settings.h.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helper/service/helper_settings.h"
#include "helper/service/privileged_helper_delegate.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/security/parser_worker.h"
#include "platform/xpc/ns_xpc_listener.h"

namespace {

// The exit status for what stopped the helper before it served: every such
// problem is the unit's command line or the account it names.
int exitStatusFor(const mossgate::Problem& problem) {
  std::fprintf(stderr, "MossgateHelper: %s\n", problem.description.c_str());
  return problem.kind == mossgate::Problem::Kind::usage ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto settings = mossgate::parseHelperSettings(std::vector<std::string>(argv + 1, argv + argc));
  if (!settings.ok()) return exitStatusFor(settings.failure());
  const auto& chosen = settings.value();
  const auto account = mossgate::resolveWorkerAccount(chosen.workerUser);
  if (!account.ok()) return exitStatusFor(account.failure());
  security::setParserWorkerSettings({.uid = account.value().uid, .gid = account.value().gid, .executable = {}});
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
