#pragma once

// The companion app's stand-in client: one function per top-level command.
// Each takes the arguments after the command name, tells its problems on
// standard error, and returns the problem that chooses the exit status.

#include <string>
#include <vector>

#include "result/result.h"

namespace mossgatectl {

using Arguments = std::vector<std::string>;

mossgate::Status runPing(const Arguments& arguments);    // helper_commands.cpp
mossgate::Status runRemove(const Arguments& arguments);  // helper_commands.cpp
mossgate::Status runSnapshot(const Arguments& arguments);  // snapshot_commands.cpp
mossgate::Status runScan(const Arguments& arguments);    // scan_command.cpp
mossgate::Status runClean(const Arguments& arguments);   // clean_command.cpp
mossgate::Status runHistory(const Arguments& arguments);  // history_command.cpp
mossgate::Status runOpenUrl(const Arguments& arguments);  // open_url_command.cpp

}  // namespace mossgatectl
