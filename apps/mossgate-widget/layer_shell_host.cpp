#include "apps/mossgate-widget/layer_shell_host.h"

#if MOSSGATE_HAVE_LAYER_SHELL
#include <gtk4-layer-shell.h>
#endif

namespace mossgatewidget {

#if MOSSGATE_HAVE_LAYER_SHELL

namespace {

// The keyboard when clicked needs the layer shell's version 4; an older
// compositor gives it never, rather than taking it from the window in use.
GtkLayerShellKeyboardMode keyboardModeFor(guint protocolVersion) {
  return protocolVersion >= 4 ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
}

}  // namespace

bool layerShellHostBuilt() { return true; }

bool layerShellOffered() { return gtk_layer_is_supported() != FALSE; }

void becomeLayerSurface(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BOTTOM);
  gtk_layer_set_namespace(window, kLayerNamespace);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  // Panels' exclusive zones are kept clear of, as the work area is on X11.
  gtk_layer_set_exclusive_zone(window, 0);
  // No keyboard as it first appears: KWin activates a surface that would
  // take it then, away from the window the user is typing in.
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void offerKeyboardOnClick(GtkWindow* window) {
  gtk_layer_set_keyboard_mode(window, keyboardModeFor(gtk_layer_get_protocol_version()));
}

void placeLayerSurface(GtkWindow* window, GdkMonitor* monitor, CornerMargins margins) {
  gtk_layer_set_monitor(window, monitor);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, margins.top);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_RIGHT, margins.right);
}

#else

bool layerShellHostBuilt() { return false; }
bool layerShellOffered() { return false; }
void becomeLayerSurface(GtkWindow*) {}
void offerKeyboardOnClick(GtkWindow*) {}
void placeLayerSurface(GtkWindow*, GdkMonitor*, CornerMargins) {}

#endif

}  // namespace mossgatewidget
