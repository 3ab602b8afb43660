// MossgateHelper: the privileged service "app.Mossgate.Helper". It reads no
// arguments or environment beyond the socket-activation protocol; the
// service manager starts it and owns its lifetime.

#include <cstdio>
#include <memory>

#include "helper/service/privileged_helper_delegate.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/xpc/ns_xpc_listener.h"

int main() {
  // Both live as long as the process; the listener holds its delegate only weakly.
  static const auto delegate = std::make_shared<mossgate::PrivilegedHelperDelegate>();
  static xpc::NSXPCListener listener(mossgate::kHelperMachServiceName);
  listener.setDelegate(delegate);
  if (auto problem = listener.resume()) {
    // Without its socket the service cannot serve anyone; say so rather than idle.
    std::fprintf(stderr, "MossgateHelper: %s\n", problem->c_str());
    return 1;
  }
  foundation::NSRunLoop::mainRunLoop().run();
  return 0;
}
