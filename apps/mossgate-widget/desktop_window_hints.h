#pragma once

// What makes the window a desktop widget on X11, as conky is: the window
// manager is asked, through the EWMH hints, to treat it as part of the
// desktop (below every other window, on every workspace, kept through "show
// desktop", out of the task bar and pager) and not to give it the keyboard
// when it appears. It is placed, moved and shaped by its own X window.
//
// Wayland lets no ordinary client do any of this; there every call is a
// no-op and the widget is an ordinary small window.

#include <gtk/gtk.h>

#include <optional>

#include "apps/mossgate-widget/widget_placement.h"

namespace mossgatewidget {

// Before the window is first mapped: the window type the window manager
// reads when it takes the window on, and its first position.
void markAsDesktopWidget(GtkWindow* window, Placement position);

// Once mapped: below, on every workspace, out of the task bar and pager,
// asked of the window manager.
void keepOnEveryWorkspace(GtkWindow* window);

// The window's top-left corner on the screen, and moving it there.
[[nodiscard]] std::optional<Placement> windowPosition(GtkWindow* window);
void moveWindow(GtkWindow* window, Placement position);

// The pointer on the screen, for a drag that moves the window under it.
[[nodiscard]] std::optional<Placement> pointerPosition(GtkWindow* window);

// Without a compositing manager, X shows a window's pixels as they are
// stored, premultiplied over black: the window is cut to the pixels of
// `image` (the card as drawn, at the window's pixel size) that are at least
// half covered, and those are made opaque in `image`, so the antialiased rim
// keeps the card's colour instead of darkening. With a compositor the cut
// is removed and transparency does the work.
void shapeToImage(GtkWindow* window, cairo_surface_t* image);
void removeShape(GtkWindow* window);

}  // namespace mossgatewidget
