/*
 * Asks an X11 window manager to keep a window under the others, naming the same state atom first
 * in a message to the root window and then in the window's own property; on any other window
 * system it returns before changing anything.
 */
#include "tools/mossgate-widget/keep_below.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

#include <array>

namespace mossgatewidget {
namespace {

constexpr long kNetWmStateAdd = 1;  // _NET_WM_STATE_ADD

}  // namespace

void keepBelowOtherWindows(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // The surface is null until the window is realized, and the X11 calls below are valid only on an
  // X11 surface.
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
  gdk_x11_surface_set_skip_taskbar_hint(surface, TRUE);
  gdk_x11_surface_set_skip_pager_hint(surface, TRUE);

  GdkDisplay* display = gdk_surface_get_display(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Window xwindow = gdk_x11_surface_get_xid(surface);
  const Atom state = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
  const Atom below = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_BELOW");

  // A mapped window asks the window manager with a client message; the
  // property itself is what a manager started later, or none, reads.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xwindow;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = kNetWmStateAdd;
  event.xclient.data.l[1] = static_cast<long>(below);
  event.xclient.data.l[3] = 1;  // a normal application
  (void)XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Xlib reads format 32 data as an array of longs, which is the size of an Atom; appending leaves
  // the states already in the property in place.
  std::array<Atom, 1> atoms{below};
  (void)XChangeProperty(xdisplay, xwindow, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  (void)XFlush(xdisplay);
}

}  // namespace mossgatewidget
