#pragma once

// Names for screen readers where GTK 4.8 and libadwaita 1.2 (Debian 12)
// give a wrong one: a button with a mnemonic is named by its raw label and
// its label child together, which Orca read as "C underscore lean Clean".

#include <gtk/gtk.h>

#include <string>

namespace mossgateapp {

void setAccessibleLabel(GtkWidget* widget, const std::string& text);

// A button with a mnemonic, named by its label alone.
[[nodiscard]] GtkWidget* mnemonicButton(const std::string& label);

// Names every button below `root` (a dialog's responses) whose label has a
// mnemonic by that label alone, and every search entry without a name "Search".
void nameBuiltInControls(GtkWidget* root);

}  // namespace mossgateapp
