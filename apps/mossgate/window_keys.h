#pragma once

// The keys every secondary window answers, as GNOME's own do: Escape and
// Ctrl+W close it.

#include <gtk/gtk.h>

namespace mossgateapp {

void closeOnEscapeAndControlW(GtkWindow* window);

}  // namespace mossgateapp
