#pragma once

// The companion app's stand-in client: one function per top-level command.
// Each takes the arguments after the command name and returns the exit status.

#include <string>
#include <vector>

namespace mossgatectl {

using Arguments = std::vector<std::string>;

int runPing(const Arguments& arguments);      // helper_commands.cpp
int runRemove(const Arguments& arguments);    // helper_commands.cpp
int runSnapshot(const Arguments& arguments);  // snapshot_commands.cpp
int runScan(const Arguments& arguments);      // scan_command.cpp
int runClean(const Arguments& arguments);     // clean_command.cpp
int runHistory(const Arguments& arguments);   // history_command.cpp
int runOpenUrl(const Arguments& arguments);   // open_url_command.cpp

}  // namespace mossgatectl
