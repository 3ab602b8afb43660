#pragma once

// What MossgateHelperWorker gives up before it reads a byte from the
// monitor: root's ids and every capability (for an account of its own),
// being dumpable (so no other process of that account can attach to it or
// read its /proc), any way to gain privileges back, every descriptor but its
// socket and standard streams, and every system call it does not need.

#include <sys/types.h>

#include "result/result.h"

namespace mossgate {

// Entered, or why the sandbox could not be. Once it has been,
// the process can read and write the descriptors it holds, receive and send
// on its socket, manage its memory and exit; a call outside that kills it.
[[nodiscard]] Status enterWorkerSandbox(uid_t uid, gid_t gid, int socket);

}  // namespace mossgate
