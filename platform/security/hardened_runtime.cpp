// Stand-in for the hardened runtime that a signed app runs with: linked into
// every executable that is signed to talk to the helper, it turns the
// process's dumpable flag off before any other code of the program runs.
//
// The helper vouches for a client when it connects (no tracer, no loader
// variables, no foreign code mapped). Without this, another process of the
// same user could attach to the client afterwards and run its own code under
// the checked connection. Not dumpable, the process can be traced, have its
// memory read or written through /proc, or dump core only with root's rights.
//
// It runs from .preinit_array: in an executable, those functions run before
// the initialisers of every shared library, preloaded ones included, and
// before the program's own. It has no header: linking it in is the point.

#include <sys/prctl.h>

#include <cstdlib>

namespace {

void turnDumpableOff() {
  // A client that cannot protect itself must not go on to ask for anything.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) std::abort();
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kTurnDumpableOffFirst)() = turnDumpableOff;

}  // namespace
