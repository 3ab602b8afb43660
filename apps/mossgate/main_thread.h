#pragma once

// Handing work from a worker thread to GTK's thread: the task runs in the
// default main context, in order with everything else the window does.

#include <functional>

namespace mossgateapp {

void runOnMainThread(std::function<void()> task);

}  // namespace mossgateapp
