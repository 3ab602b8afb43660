#pragma once

// Keeping the widget's window beneath ordinary windows, out of the task bar
// and the pager, where the window system lets a client ask for it: on X11
// through the EWMH state hints. Wayland has no such request for ordinary
// clients, so there the window stays an ordinary small window.

#include <gtk/gtk.h>

namespace mossgatewidget {

// Call once the window is mapped (GTK rewrites the state hints as it maps).
void keepBelowOtherWindows(GtkWindow* window);

}  // namespace mossgatewidget
