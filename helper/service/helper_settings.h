#pragma once

// The helper's service settings: the listener's limits, which the service
// unit may set on the command line. Every one has a default, so the helper
// runs with no arguments at all.
//
//   --max-connections=N        open connections at once, all users (256)
//   --connections-per-user=N   open connections at once for one user but root (4)
//   --idle-timeout=SECONDS     an accepted connection silent this long is closed (30)
//   --send-timeout=SECONDS     a reply not taken this long ends its connection (10)
//   --messages-in-flight=N     messages held in memory at once (16)
//
// SECONDS may have a fraction, to the millisecond ("0.5").

#include <string>
#include <variant>
#include <vector>

#include "platform/xpc/ns_xpc_listener.h"

namespace mossgate {

struct HelperSettingsError {
  std::string description;
};

[[nodiscard]] std::variant<xpc::NSXPCListenerLimits, HelperSettingsError> parseHelperSettings(
    const std::vector<std::string>& arguments);

}  // namespace mossgate
