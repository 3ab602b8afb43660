/*
 * Stands in for a window manager on one X connection. The constructor claims the root's
 * redirection and, if the server grants it, hands the connection to a thread that answers map and
 * configure requests and stores client messages. Readers copy the stored list under the mutex; the
 * destructor raises the stop flag and joins the thread, which closes the connection itself.
 */
#include "tests/support/window_manager_requests.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace testsupport {
namespace {

bool redirectRefused = false;

int noteRefusal(Display*, XErrorEvent* error) {
  // Xlib's default handler would exit the process on an error; BadAccess here means another client
  // already holds the redirection.
  if (error->error_code == BadAccess) redirectRefused = true;
  return 0;
}

// A data word as the program wrote it: 32 bits, which Xlib hands back
// sign-extended.
std::string number(long value) { return std::to_string(static_cast<unsigned long>(value) & 0xffffffffUL); }

std::string atomName(Display* display, long value) {
  // Small numbers and -1 are counts, flags and "every workspace", not atoms.
  if (value <= 68) return number(value);
  // A value that names no atom raises BadAtom, which must not end the test; it then comes back as
  // a plain number.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  char* name = XGetAtomName(display, static_cast<Atom>(value));
  XSync(display, False);
  XSetErrorHandler(previous);
  if (name == nullptr) return number(value);
  std::string text = name;
  XFree(name);
  return text;
}

}  // namespace

WindowManagerRequests::WindowManagerRequests(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return;
  // Only one client may redirect the root's children: the window manager.
  redirectRefused = false;
  XErrorHandler previous = XSetErrorHandler(noteRefusal);
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
  // XSelectInput is only queued, so a refusal arrives during this round trip, while noteRefusal is
  // still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (redirectRefused) {
    XCloseDisplay(display);
    return;
  }
  listening_ = true;
  thread_ = std::thread([this, display] { serve(display); });
}

WindowManagerRequests::~WindowManagerRequests() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<WindowManagerRequest> WindowManagerRequests::received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

// Only this thread uses the connection, so Xlib needs no locking.
void WindowManagerRequests::serve(void* opaque) {
  auto* display = static_cast<Display*>(opaque);
  pollfd ready{ConnectionNumber(display), POLLIN, 0};
  while (!stop_) {
    // Events Xlib has already read no longer make the socket readable, so poll runs only when its
    // queue is empty. The 50 ms limit lets the loop notice the stop flag on a quiet display.
    if (XPending(display) == 0) {
      (void)poll(&ready, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapRequest) {
      // Under redirection the server leaves the window unmapped until this client maps it.
      XMapWindow(display, event.xmaprequest.window);
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& asked = event.xconfigurerequest;
      XWindowChanges changes{asked.x, asked.y, asked.width, asked.height, asked.border_width, asked.above,
                             asked.detail};
      XConfigureWindow(display, asked.window, static_cast<unsigned>(asked.value_mask), &changes);
    } else if (event.type == ClientMessage && event.xclient.format == 32) {
      WindowManagerRequest request{event.xclient.window, atomName(display, static_cast<long>(event.xclient.message_type)),
                                   {}};
      // Atom names cost a round trip each, so they are looked up before the lock is taken.
      for (long word : event.xclient.data.l) request.words.push_back(atomName(display, word));
      const std::lock_guard lock(mutex_);
      received_.push_back(std::move(request));
    }
    XFlush(display);
  }
  XCloseDisplay(display);
}

}  // namespace testsupport
