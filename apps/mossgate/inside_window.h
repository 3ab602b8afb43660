#pragma once

// A row looked inside, in a dialog over the window: its largest parts, each
// with its size and age. Escape, Ctrl+W and its button close it.

#include <adwaita.h>

#include <string>

#include "apps/mossgate/inside_view.h"

namespace mossgateapp {

// The dialog, shown; it destroys itself when closed.
GtkWidget* showInside(GtkWindow* parent, const std::string& rowTitle, const InsideView& view);

}  // namespace mossgateapp
