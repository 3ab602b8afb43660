#pragma once

// The widget on the desktop: one undecorated window of the family's size
// that shows the provider's current entry, drawn by the widget host's layout
// and the cairo renderer at the monitor's scale and the desktop's text size.
// It asks the provider again when the timeline's reload date passes or the
// shared suite changes, follows the desktop's light or dark preference,
// opens the link under a click, moves with a drag of its header and keeps
// its place per monitor, and offers its menu on a right click (or the menu
// key). A scan older than a day gets the window's own badge, tooltip line
// and screen-reader sentence; the card's texts stay as the snapshot says.
// Between those events it does nothing.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/cairo_renderer.h"
#include "platform/ui/pango_text.h"
#include "platform/widgetkit/widget_configuration.h"
#include "platform/widgetkit/widget_host.h"
#include "apps/mossgate-widget/compositor_globals.h"
#include "apps/mossgate-widget/desktop_appearance.h"
#include "apps/mossgate-widget/scan_runner.h"
#include "apps/mossgate-widget/store_watch.h"
#include "apps/mossgate-widget/text_scale.h"
#include "apps/mossgate-widget/output_name.h"
#include "apps/mossgate-widget/widget_placement.h"
#include "widget/model/widget_snapshot.h"

namespace mossgatewidget {

class WidgetWindow {
 public:
  // Adds the menu's actions to `application` ("app.open", "app.scan",
  // "app.family", "app.lock-position", "app.autostart", "app.quit").
  // `shellHosted`: GNOME Shell's extension started the widget and places
  // its window; the widget tells it where through "app.desktop-place",
  // whose state is the place wanted, in the desktop's logical pixels, and
  // which the extension activates with where a drag left the window.
  WidgetWindow(GtkApplication* application, widgetkit::WidgetFamily family, bool shellHosted);
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  // Shows the window the first time; later calls leave it where it is,
  // below the others and without the keyboard.
  void show();
  void setFamily(widgetkit::WidgetFamily family);
  [[nodiscard]] widgetkit::WidgetFamily family() const { return family_; }

 private:
  // Asks the provider for its timeline and schedules the next request.
  void reloadTimeline();
  void scheduleReload();
  void redraw();
  [[nodiscard]] cairo_surface_t* image();
  void applySize();
  void updateAccessibleCard();
  // Whether the card gets the old-scan badge now: not while a scan runs,
  // whose spinner takes the badge's corner and whose result replaces it.
  [[nodiscard]] bool showsStaleBadge() const;
  void openURL(const std::string& url);

  // Placement: the monitor it stands on and its place there.
  [[nodiscard]] GdkMonitor* homeMonitor() const;
  [[nodiscard]] Placement placementOn(GdkMonitor* monitor) const;
  // Who `monitor` is, for the name its place is kept under; `index` is its
  // place in the display's list, looked up when not given.
  [[nodiscard]] OutputIdentity identityOf(GdkMonitor* monitor, std::optional<int> index = std::nullopt) const;
  void askCompositorForOutputNames();
  [[nodiscard]] int logicalWidth() const;
  void moveLayerSurface(Placement onMonitor);
  void placeOnHomeMonitor();
  void rememberPlace();
  [[nodiscard]] int pixelScale() const;

  void addActions(GtkApplication* application);

  static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
  static void onClick(GtkGestureClick*, int presses, double x, double y, gpointer self);
  static void onMenu(GtkGestureClick*, int presses, double x, double y, gpointer self);
  static void onDragBegin(GtkGestureDrag*, double x, double y, gpointer self);
  static void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
  static void onDragEnd(GtkGestureDrag*, double dx, double dy, gpointer self);
  static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self);
  static void onRealized(GtkWidget*, gpointer self);
  static void onMapped(GtkWidget*, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);
  static void onScaleChanged(GObject*, GParamSpec*, gpointer self);
  static void onCompositedChanged(GObject*, GParamSpec*, gpointer self);
  static void onMonitorsChanged(GListModel*, guint, guint, guint, gpointer self);
  static gboolean onReloadDate(gpointer self);
  static gboolean onFirstFrameOut(gpointer self);
  static void onActionButton(GtkButton* button, gpointer self);

  static void onOpenAction(GSimpleAction*, GVariant*, gpointer self);
  static void onScanAction(GSimpleAction*, GVariant*, gpointer self);
  static void onFamilyAction(GSimpleAction* action, GVariant* value, gpointer self);
  static void onLockAction(GSimpleAction* action, GVariant* value, gpointer self);
  static void onAutostartAction(GSimpleAction* action, GVariant* value, gpointer self);
  static void onQuitAction(GSimpleAction*, GVariant*, gpointer self);
  static void onPlaceAction(GSimpleAction*, GVariant* place, gpointer self);
  // Hands a drag of the header to the compositor, which moves the window.
  void beginCompositorMove(GtkGestureDrag* gesture);

  GtkApplication* application_;
  widgetkit::WidgetConfiguration configuration_;
  widgetkit::WidgetFamily family_;
  ui::PangoTextMeasurer text_;
  std::optional<widgetkit::RenderedWidget> rendered_;
  // The snapshot behind `rendered_`, read again for the window's own words
  // and marks (the host hands over only what it drew).
  std::optional<mossgate::WidgetSnapshot> snapshot_;
  // The last image and what it was drawn for, so a plain expose reuses it.
  ui::UniqueSurface image_;
  double imageScale_ = 0;
  ui::Appearance imageAppearance_ = ui::Appearance::light;
  bool imageBadge_ = false;
  double zoom_ = 1.0;  // the desktop's text scale, applied to the whole card

  GtkWindow* window_ = nullptr;        // owned by the application
  GtkWidget* canvas_ = nullptr;        // owned by the window
  GtkWidget* menu_ = nullptr;          // owned by the canvas
  GtkWidget* spinner_ = nullptr;       // owned by the window
  GtkWidget* openButton_ = nullptr;    // keyboard and screen-reader forms of the card's two links
  GtkWidget* quickCleanButton_ = nullptr;
  GSimpleAction* scanAction_ = nullptr;  // owned by the application
  guint reloadSource_ = 0;
  bool shown_ = false;

  // The drag of the header that moves the window.
  bool locked_ = false;
  bool dragging_ = false;
  bool moved_ = false;  // the last press moved the window: its release is no click
  Placement dragPointer_;
  Placement dragWindow_;
  std::string monitorName_;  // the monitor the window was last placed on
  std::vector<CompositorOutput> compositorOutputs_;  // under XWayland, the compositor's outputs

  // As a layer surface: its output, and its place there, kept as X11's is.
  bool layerSurface_ = false;
  GdkMonitor* layerMonitor_ = nullptr;  // owned by the display
  Placement layerPlace_;
  bool keyboardOffered_ = false;  // the keyboard is offered after the first frame
  guint keyboardSource_ = 0;

  // Placed by GNOME Shell's extension, which reads and sets the place here.
  bool shellHosted_ = false;
  bool compositorMoves_ = false;  // this drag is the compositor's move
  GSimpleAction* placeAction_ = nullptr;  // owned by the application

  std::unique_ptr<DesktopAppearance> appearance_;
  std::unique_ptr<TextScale> textScale_;
  std::unique_ptr<StoreWatch> storeWatch_;
  std::unique_ptr<ScanRunner> scan_;
};

}  // namespace mossgatewidget
