#pragma once

// The widget on the desktop: one undecorated window of the family's size
// that shows the provider's current entry, drawn by the widget host's layout
// and the cairo renderer at the monitor's scale. It asks the provider again
// when the timeline's reload date passes or the shared suite changes, follows
// the desktop's light or dark preference, opens the link under a click and
// offers the two sizes on a right click. Between those events it does nothing.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/ui/cairo_renderer.h"
#include "platform/ui/pango_text.h"
#include "platform/widgetkit/widget_configuration.h"
#include "platform/widgetkit/widget_host.h"
#include "tools/mossgate-widget/desktop_appearance.h"
#include "tools/mossgate-widget/store_watch.h"

namespace mossgatewidget {

class WidgetWindow {
 public:
  WidgetWindow(GtkApplication* application, widgetkit::WidgetFamily family);
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  void present();
  void setFamily(widgetkit::WidgetFamily family);
  [[nodiscard]] widgetkit::WidgetFamily family() const { return family_; }

 private:
  // Asks the provider for its timeline and schedules the next request.
  void reloadTimeline();
  void scheduleReload();
  void redraw();

  static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
  static void onClick(GtkGestureClick*, int presses, double x, double y, gpointer self);
  static void onMenu(GtkGestureClick*, int presses, double x, double y, gpointer self);
  static void onMapped(GtkWidget*, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);
  static void onScaleChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean onReloadDate(gpointer self);

  widgetkit::WidgetConfiguration configuration_;
  widgetkit::WidgetFamily family_;
  ui::PangoTextMeasurer text_;
  std::optional<widgetkit::RenderedWidget> rendered_;
  // The last image and what it was drawn for, so a plain expose reuses it.
  ui::UniqueSurface image_;
  int imageScale_ = 0;
  ui::Appearance imageAppearance_ = ui::Appearance::light;

  GtkWindow* window_ = nullptr;        // owned by the application
  GtkWidget* canvas_ = nullptr;        // owned by the window
  GtkWidget* menu_ = nullptr;          // owned by the canvas
  guint reloadSource_ = 0;
  std::unique_ptr<DesktopAppearance> appearance_;
  std::unique_ptr<StoreWatch> storeWatch_;
};

}  // namespace mossgatewidget
