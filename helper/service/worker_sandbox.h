#pragma once

// What MossgateHelperWorker gives up before it reads a byte from the
// monitor: root's ids and every capability (for an account of its own),
// being dumpable (so no other process of that account can attach to it or
// read its /proc), any way to gain privileges back, every descriptor but its
// socket and standard streams, and every system call it does not need.

#include <sys/types.h>

#include <optional>
#include <string>

namespace mossgate {

// Why the sandbox could not be entered, if it could not. Once it has been,
// the process can read and write the descriptors it holds, receive and send
// on its socket, manage its memory and exit; a call outside that kills it.
[[nodiscard]] std::optional<std::string> enterWorkerSandbox(uid_t uid, gid_t gid, int socket);

}  // namespace mossgate
