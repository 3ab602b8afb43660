#include "apps/mossgate-widget/desktop_window_hints.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace mossgatewidget {
namespace {

constexpr long kNetWmStateAdd = 1;               // _NET_WM_STATE_ADD
constexpr long kAllDesktops = 0xFFFFFFFF;        // _NET_WM_DESKTOP: every workspace
constexpr long kSourceApplication = 1;           // a normal application asks
constexpr unsigned kHalfCovered = 0x80;          // alpha at and above which a pixel stays

struct X11Window {
  GdkDisplay* display;
  Display* xdisplay;
  Window xid;
};

std::optional<X11Window> x11(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  GdkDisplay* display = gdk_surface_get_display(surface);
  return X11Window{display, gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface)};
}

Atom atom(const X11Window& w, const char* name) { return gdk_x11_get_xatom_by_name_for_display(w.display, name); }

// A premultiplied ARGB pixel's own colour at full coverage.
std::uint32_t opaque(std::uint32_t pixel) {
  const std::uint32_t alpha = pixel >> 24;
  if (alpha == 0xff || alpha == 0) return pixel | 0xff000000u;
  std::uint32_t result = 0xff000000u;
  for (int shift : {0, 8, 16}) {
    const std::uint32_t channel = (pixel >> shift) & 0xff;
    result |= std::min<std::uint32_t>(0xff, (channel * 0xff + alpha / 2) / alpha) << shift;
  }
  return result;
}

void sendToWindowManager(const X11Window& w, const char* message, std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w.xid;
  event.xclient.message_type = atom(w, message);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  (void)XSendEvent(w.xdisplay, DefaultRootWindow(w.xdisplay), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

void markAsDesktopWidget(GtkWindow* window, Placement position) {
  const auto w = x11(window);
  if (!w) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // A user time of 0 asks the window manager not to focus it as it appears.
  gdk_x11_surface_set_user_time(surface, 0);

  // The desktop type is what keeps a window through "show desktop" (which
  // hides every normal window, kept-below ones too) and below all others.
  const Atom desktopType = atom(*w, "_NET_WM_WINDOW_TYPE_DESKTOP");
  (void)XChangeProperty(w->xdisplay, w->xid, atom(*w, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktopType), 1);
  // The states (below, every workspace, out of the task bar and pager) are
  // asked for once the window is mapped: GTK writes _NET_WM_STATE and
  // _NET_WM_DESKTOP itself as it maps the window, over anything set here.

  // The position asked for, as the user placed it: a window manager honours
  // it instead of placing the window itself.
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  (void)XGetWMNormalHints(w->xdisplay, w->xid, hints, &supplied);
  hints->flags |= USPosition | PPosition;
  hints->x = position.x;
  hints->y = position.y;
  XSetWMNormalHints(w->xdisplay, w->xid, hints);
  XFree(hints);
  (void)XMoveWindow(w->xdisplay, w->xid, position.x, position.y);
  (void)XFlush(w->xdisplay);
}

void keepOnEveryWorkspace(GtkWindow* window) {
  const auto w = x11(window);
  if (!w) return;
  gdk_x11_surface_set_skip_taskbar_hint(gtk_native_get_surface(GTK_NATIVE(window)), TRUE);
  gdk_x11_surface_set_skip_pager_hint(gtk_native_get_surface(GTK_NATIVE(window)), TRUE);
  // A mapped window's states change only by asking the window manager; two
  // states go in one message.
  const long below = static_cast<long>(atom(*w, "_NET_WM_STATE_BELOW"));
  const long sticky = static_cast<long>(atom(*w, "_NET_WM_STATE_STICKY"));
  sendToWindowManager(*w, "_NET_WM_STATE", {kNetWmStateAdd, below, sticky, kSourceApplication, 0});
  sendToWindowManager(*w, "_NET_WM_DESKTOP", {kAllDesktops, kSourceApplication, 0, 0, 0});
  (void)XFlush(w->xdisplay);
}

std::optional<Placement> windowPosition(GtkWindow* window) {
  const auto w = x11(window);
  if (!w) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(w->xdisplay, w->xid, DefaultRootWindow(w->xdisplay), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Placement{x, y};
}

void moveWindow(GtkWindow* window, Placement position) {
  const auto w = x11(window);
  if (!w) return;
  (void)XMoveWindow(w->xdisplay, w->xid, position.x, position.y);
  (void)XFlush(w->xdisplay);
}

std::optional<Placement> pointerPosition(GtkWindow* window) {
  const auto w = x11(window);
  if (!w) return std::nullopt;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(w->xdisplay, DefaultRootWindow(w->xdisplay), &root, &child, &rootX, &rootY, &windowX, &windowY,
                     &mask)) {
    return std::nullopt;
  }
  return Placement{rootX, rootY};
}

void shapeToImage(GtkWindow* window, cairo_surface_t* image) {
  const auto w = x11(window);
  if (!w || image == nullptr) return;
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  // One rectangle per run of kept pixels in a row, rows top to bottom:
  // the banded order the server takes fastest.
  std::vector<XRectangle> runs;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width;) {
      if ((row[x] >> 24) < kHalfCovered) {
        ++x;
        continue;
      }
      const int start = x;
      for (; x < width && (row[x] >> 24) >= kHalfCovered; ++x) row[x] = opaque(row[x]);
      runs.push_back({static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1});
    }
  }
  cairo_surface_mark_dirty(image);
  XShapeCombineRectangles(w->xdisplay, w->xid, ShapeBounding, 0, 0, runs.data(), static_cast<int>(runs.size()),
                          ShapeSet, YXBanded);
  (void)XFlush(w->xdisplay);
}

void removeShape(GtkWindow* window) {
  const auto w = x11(window);
  if (!w) return;
  XShapeCombineMask(w->xdisplay, w->xid, ShapeBounding, 0, 0, None, ShapeSet);
  (void)XFlush(w->xdisplay);
}

}  // namespace mossgatewidget
