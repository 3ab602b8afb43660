#include "apps/mossgate-widget/widget_window.h"

#include <gdk/x11/gdkx.h>
// Xlib names a type of its own by the macro Status, which would rewrite
// ours; nothing below uses Xlib's.
#undef Status

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/ns_user_defaults.h"
#include "platform/widgetkit/widget_metrics.h"
#include "apps/mossgate-widget/autostart.h"
#include "apps/mossgate-widget/card_description.h"
#include "apps/mossgate-widget/desktop_window_hints.h"
#include "apps/mossgate-widget/layer_shell_host.h"
#include "apps/mossgate-widget/output_name.h"
#include "apps/mossgate-widget/settings.h"
#include "apps/mossgate-widget/stale_scan.h"
#include "apps/mossgate-widget/stale_scan_badge.h"
#include "widget/declaration/mossgate_widget.h"
#include "widget/format/figure_format.h"
#include "widget/model/reclaimable_entry.h"
#include "widget/store/snapshot_store.h"
#include "widget/views/entry_view.h"
#include "localization/localized_label.h"
#include "widget/views/quick_clean_button.h"

namespace mossgatewidget {
namespace {

// The longest a timeout is set for; a later reload date is reached in steps,
// which also keeps the wait in range of a guint of milliseconds.
constexpr double kLongestWaitSeconds = 86400.0;

// The band at the top of the card, margin and header, that a drag moves the
// window by; below it a press is a click on the card.
constexpr double kHeaderBand = 36.0;

std::string storeDatabasePath() {
  const auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  return defaults ? defaults->databasePath() : std::string();
}

// The widget draws its own rounded surface; the window adds nothing. The
// two links' keyboard forms are invisible until focused, then ringed.
constexpr const char* kWindowStyle =
    "window.mossgate-widget { background: none; box-shadow: none; }"
    "button.mossgate-action { background: none; border: none; box-shadow: none; padding: 0;"
    " min-width: 0; min-height: 0; border-radius: 12px; }"
    "button.mossgate-action:focus-visible { outline: 2px solid #1a7f37; outline-offset: -2px; }";

// Without a compositing manager a popover's translucent pixels show over
// black: its rounded corners, its shadow and its border (a translucent
// black line in Adwaita). The menu becomes a plain rectangle with the
// theme's opaque border colour instead.
constexpr const char* kUncompositedMenuStyle =
    "popover.menu, popover.menu > contents { box-shadow: none; border-radius: 0; margin: 0; }"
    "popover.menu > contents { border-color: @borders; }";

GtkCssProvider* addStyle(const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return provider;
}

void followCompositing(GdkDisplay* display) {
  static GtkCssProvider* flatMenu = nullptr;
  const bool composited = gdk_display_is_composited(display);
  if (!composited && flatMenu == nullptr) flatMenu = addStyle(kUncompositedMenuStyle);
  if (composited && flatMenu != nullptr) {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(flatMenu));
    g_object_unref(flatMenu);
    flatMenu = nullptr;
  }
}

ScreenArea geometryOf(GdkMonitor* monitor) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(monitor, &g);
  return {g.x, g.y, g.width, g.height};
}

std::string textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

ScreenArea workAreaOf(GdkMonitor* monitor) {
  GdkRectangle area{};
  if (GDK_IS_X11_MONITOR(monitor)) {
    gdk_x11_monitor_get_workarea(monitor, &area);
  } else {
    gdk_monitor_get_geometry(monitor, &area);
  }
  return {area.x, area.y, area.width, area.height};
}

std::optional<ui::Rect> linkFrame(const ui::LaidOutNode& node, const std::string& url) {
  if (node.kind == ui::ViewKind::link && node.link == url) return node.frame;
  for (const ui::LaidOutNode& child : node.children) {
    if (auto frame = linkFrame(child, url)) return frame;
  }
  return std::nullopt;
}

GtkWidget* actionButton(const char* name) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_name(button, name);
  gtk_widget_add_css_class(button, "mossgate-action");
  // Pointer clicks go to the card underneath, which knows the links' exact
  // shapes; the button is the link's keyboard and screen-reader form.
  gtk_widget_set_can_target(button, FALSE);
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_valign(button, GTK_ALIGN_START);
  return button;
}

GSimpleAction* addAction(GtkApplication* application, const char* name, GVariant* state, GCallback handler,
                         gpointer self) {
  GSimpleAction* action = state == nullptr ? g_simple_action_new(name, nullptr)
                                           : g_simple_action_new_stateful(
                                                 name, g_variant_is_of_type(state, G_VARIANT_TYPE_STRING)
                                                           ? G_VARIANT_TYPE_STRING
                                                           : nullptr,
                                                 state);
  g_signal_connect(action, state == nullptr ? "activate" : "change-state", handler, self);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
  return action;
}

const char* familyWord(widgetkit::WidgetFamily family) {
  return family == widgetkit::WidgetFamily::systemMedium ? "medium" : "small";
}

// `startAtLogin`: the entry that turns autostart on and off; a widget that
// GNOME Shell's extension starts has none (the extension is its autostart,
// and an XDG entry beside it would start a second widget).
GMenuModel* menuModel(bool startAtLogin) {
  GMenu* model = g_menu_new();
  GMenu* app = g_menu_new();
  g_menu_append(app, mossgate::localizedLabel("Open Mossgate").c_str(), "app.open");
  g_menu_append(app, mossgate::localizedLabel("Scan now").c_str(), "app.scan");
  GMenu* sizes = g_menu_new();
  g_menu_append(sizes, mossgate::localizedLabel("Small").c_str(), "app.family::small");
  g_menu_append(sizes, mossgate::localizedLabel("Medium").c_str(), "app.family::medium");
  GMenu* options = g_menu_new();
  g_menu_append(options, mossgate::localizedLabel("Lock position").c_str(), "app.lock-position");
  if (startAtLogin) g_menu_append(options, mossgate::localizedLabel("Start at login").c_str(), "app.autostart");
  GMenu* quit = g_menu_new();
  g_menu_append(quit, mossgate::localizedLabel("Quit").c_str(), "app.quit");
  for (GMenu* section : {app, sizes, options, quit}) {
    g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return G_MENU_MODEL(model);
}

}  // namespace

WidgetWindow::WidgetWindow(GtkApplication* application, widgetkit::WidgetFamily family, bool shellHosted)
    : application_(application),
      configuration_(mossgate::MossgateWidgetBundle().body().front()),
      family_(family),
      locked_(loadPositionLocked()),
      monitorName_(loadRememberedMonitor().value_or("")),
      shellHosted_(shellHosted) {
  g_object_unref(addStyle(kWindowStyle));
  followCompositing(gdk_display_get_default());
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, configuration_.displayName.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);
  gtk_widget_add_css_class(GTK_WIDGET(window_), "mossgate-widget");
  // A layer surface is one from before it is realised, or never.
  layerSurface_ = !shellHosted_ && layerShellOffered();
  if (layerSurface_) becomeLayerSurface(window_);

  // To a screen reader the card is one image, named by what it shows.
  canvas_ = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(canvas_), draw, this, nullptr);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), canvas_);
  openButton_ = actionButton("open");
  quickCleanButton_ = actionButton("quickclean");
  spinner_ = gtk_spinner_new();
  gtk_widget_set_can_target(spinner_, FALSE);
  gtk_widget_set_halign(spinner_, GTK_ALIGN_END);
  gtk_widget_set_valign(spinner_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(spinner_, 14);
  gtk_widget_set_margin_end(spinner_, 14);
  gtk_widget_set_visible(spinner_, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(spinner_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 mossgate::localizedLabel("Scanning").c_str(), -1);
  for (GtkWidget* child : {openButton_, quickCleanButton_, spinner_}) gtk_overlay_add_overlay(GTK_OVERLAY(overlay), child);
  g_signal_connect(openButton_, "clicked", G_CALLBACK(onActionButton), this);
  g_signal_connect(quickCleanButton_, "clicked", G_CALLBACK(onActionButton), this);
  gtk_window_set_child(window_, overlay);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "released", G_CALLBACK(onClick), this);
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(click));
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), this);
  g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
  g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(drag));
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  g_signal_connect(secondary, "pressed", G_CALLBACK(onMenu), this);
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(secondary));
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);

  addActions(application);
  GMenuModel* model = menuModel(!shellHosted_);
  menu_ = gtk_popover_menu_new_from_model(model);
  gtk_widget_set_parent(menu_, canvas_);
  gtk_popover_set_has_arrow(GTK_POPOVER(menu_), FALSE);
  g_object_unref(model);

  g_signal_connect_after(window_, "realize", G_CALLBACK(onRealized), this);
  g_signal_connect_after(window_, "map", G_CALLBACK(onMapped), this);
  g_signal_connect(canvas_, "destroy", G_CALLBACK(onDestroyed), this);
  g_signal_connect(canvas_, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  g_signal_connect_object(display, "notify::composited", G_CALLBACK(onCompositedChanged), canvas_,
                          G_CONNECT_SWAPPED);
  g_object_set_data(G_OBJECT(canvas_), "mossgate-window", this);
  g_signal_connect_object(gdk_display_get_monitors(display), "items-changed", G_CALLBACK(onMonitorsChanged), canvas_,
                          G_CONNECT_DEFAULT);

  askCompositorForOutputNames();
  appearance_ = std::make_unique<DesktopAppearance>([this] { redraw(); });
  textScale_ = std::make_unique<TextScale>([this] { applySize(); });
  scan_ = std::make_unique<ScanRunner>([this](bool running) {
    gtk_widget_set_visible(spinner_, running);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), running);
    g_simple_action_set_enabled(scanAction_, !running);
    redraw();  // the spinner takes the old scan's badge's place
    // The scan's store write is seen by the watch as well; reading once
    // more covers a store the watch could not follow.
    if (!running) reloadTimeline();
  });
  if (const std::string database = storeDatabasePath(); !database.empty()) {
    storeWatch_ = std::make_unique<StoreWatch>(database, [this] { reloadTimeline(); });
  }
  setFamily(family);
  // The shell reads the place as the window first appears.
  if (shellHosted_) placeOnHomeMonitor();
}

WidgetWindow::~WidgetWindow() {
  if (reloadSource_ != 0) g_source_remove(reloadSource_);
  if (keyboardSource_ != 0) g_source_remove(keyboardSource_);
  // Destroying the window below runs onDestroyed, which must not remove the
  // sources a second time.
  reloadSource_ = 0;
  keyboardSource_ = 0;
  scan_.reset();
  if (window_ != nullptr) gtk_window_destroy(window_);
}

// The application destroys its windows as it quits; from then on only the
// file watch, the timer and the scan could still call in, and all end here.
void WidgetWindow::onDestroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  gtk_widget_unparent(self->menu_);
  self->menu_ = nullptr;
  self->canvas_ = nullptr;
  self->window_ = nullptr;
  self->storeWatch_.reset();
  self->appearance_.reset();
  self->textScale_.reset();
  if (self->reloadSource_ != 0) g_source_remove(self->reloadSource_);
  self->reloadSource_ = 0;
  if (self->keyboardSource_ != 0) g_source_remove(self->keyboardSource_);
  self->keyboardSource_ = 0;
}

void WidgetWindow::addActions(GtkApplication* application) {
  (void)addAction(application, "open", nullptr, G_CALLBACK(onOpenAction), this);
  scanAction_ = addAction(application, "scan", nullptr, G_CALLBACK(onScanAction), this);
  (void)addAction(application, "family", g_variant_new_string(familyWord(family_)), G_CALLBACK(onFamilyAction), this);
  (void)addAction(application, "lock-position", g_variant_new_boolean(locked_), G_CALLBACK(onLockAction), this);
  if (!shellHosted_) {
    (void)addAction(application, "autostart", g_variant_new_boolean(autostartEnabled()), G_CALLBACK(onAutostartAction),
                    this);
  }
  (void)addAction(application, "quit", nullptr, G_CALLBACK(onQuitAction), this);
  if (shellHosted_) {
    placeAction_ = g_simple_action_new_stateful("desktop-place", G_VARIANT_TYPE("(ii)"), g_variant_new("(ii)", 0, 0));
    g_signal_connect(placeAction_, "activate", G_CALLBACK(onPlaceAction), this);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(placeAction_));
    g_object_unref(placeAction_);
  }
}

void WidgetWindow::show() {
  if (window_ == nullptr || shown_) return;
  shown_ = true;
  // Shown, not presented: presenting asks the window manager (or the
  // Wayland compositor, by an activation token) for the keyboard, which
  // GNOME and KDE grant whatever the window's user time says.
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
}

void WidgetWindow::setFamily(widgetkit::WidgetFamily family) {
  if (canvas_ == nullptr) return;
  family_ = family;
  g_action_change_state(g_action_map_lookup_action(G_ACTION_MAP(application_), "family"),
                        g_variant_new_string(familyWord(family)));
  applySize();
  reloadTimeline();
}

// The family's size at the desktop's text scale; a window already on screen
// stays whole on its monitor as it grows.
void WidgetWindow::applySize() {
  if (canvas_ == nullptr) return;
  zoom_ = textScale_ ? textScale_->factor() : 1.0;
  const ui::Size size = widgetkit::familySize(family_);
  const int width = static_cast<int>(std::lround(size.width * zoom_));
  const int height = static_cast<int>(std::lround(size.height * zoom_));
  gtk_widget_set_size_request(canvas_, width, height);
  gtk_window_set_default_size(window_, width, height);
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) placeOnHomeMonitor();
  updateAccessibleCard();
  redraw();
}

void WidgetWindow::reloadTimeline() {
  // The same request the system's host makes for a placed widget.
  widgetkit::RenderOutcome outcome =
      widgetkit::renderWidget(configuration_, family_, widgetkit::EntryRequest::timeline, text_);
  if (!outcome.widget) {
    std::fprintf(stderr, "mossgate-widget: %s\n", outcome.error.c_str());
  } else {
    rendered_ = std::move(outcome.widget);
    snapshot_ = mossgate::loadSnapshot();
  }
  scheduleReload();
  updateAccessibleCard();
  redraw();
}

// What the card shows, in words, and its two links as buttons at the links'
// places, for screen readers and the keyboard.
void WidgetWindow::updateAccessibleCard() {
  if (canvas_ == nullptr || !rendered_) return;
  const mossgate::ReclaimableEntry entry{rendered_->entryDate, snapshot_};
  const std::string summary = cardSummary(entry);
  const std::string details = cardDetails(entry);
  gtk_accessible_update_property(GTK_ACCESSIBLE(canvas_), GTK_ACCESSIBLE_PROPERTY_LABEL, summary.c_str(),
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, details.c_str(), -1);
  gtk_widget_set_tooltip_text(canvas_, details.empty() ? nullptr : details.c_str());

  const auto place = [this](GtkWidget* button, std::optional<ui::Rect> frame) {
    gtk_widget_set_visible(button, frame.has_value());
    if (!frame) return;
    gtk_widget_set_margin_start(button, static_cast<int>(std::lround(frame->x * zoom_)));
    gtk_widget_set_margin_top(button, static_cast<int>(std::lround(frame->y * zoom_)));
    gtk_widget_set_size_request(button, static_cast<int>(std::lround(frame->width * zoom_)),
                                static_cast<int>(std::lround(frame->height * zoom_)));
  };
  place(openButton_, ui::Rect{0, 0, rendered_->size.width, rendered_->size.height});
  place(quickCleanButton_, linkFrame(rendered_->layout.root, mossgate::kQuickCleanURL));
  gtk_accessible_update_property(GTK_ACCESSIBLE(openButton_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 mossgate::localizedLabel("Open Mossgate").c_str(), -1);
  if (entry.snapshot && entry.snapshot->quickCleanBytes > 0) {
    const std::string label =
        mossgate::localizedLabel("Quick Clean %@", mossgate::byteCountText(entry.snapshot->quickCleanBytes));
    gtk_accessible_update_property(GTK_ACCESSIBLE(quickCleanButton_), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                   -1);
  }
}

void WidgetWindow::scheduleReload() {
  if (reloadSource_ != 0) g_source_remove(reloadSource_);
  reloadSource_ = 0;
  if (!rendered_ || !rendered_->reloadPolicy) return;
  const widgetkit::TimelineReloadPolicy& policy = *rendered_->reloadPolicy;
  std::optional<foundation::Date> date = policy.date();
  // atEnd: the one entry's date; never: only a new snapshot asks again.
  if (policy.kind() == widgetkit::TimelineReloadPolicy::Kind::atEnd) date = rendered_->entryDate;
  if (!date) return;
  const double seconds = std::clamp(date->timeIntervalSince(foundation::Date::now()), 0.0, kLongestWaitSeconds);
  reloadSource_ = g_timeout_add(static_cast<guint>(std::ceil(seconds * 1000.0)), onReloadDate, this);
}

gboolean WidgetWindow::onReloadDate(gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  self->reloadSource_ = 0;
  const bool due = self->rendered_ && self->rendered_->reloadPolicy &&
                   self->rendered_->reloadPolicy->date().value_or(self->rendered_->entryDate) <= foundation::Date::now();
  if (due) {
    self->reloadTimeline();
  } else {
    self->scheduleReload();  // a step towards a date further than the longest wait
  }
  return G_SOURCE_REMOVE;
}

void WidgetWindow::redraw() {
  image_.reset();
  if (canvas_ == nullptr) return;
  gtk_widget_queue_draw(canvas_);
}

// The card's image for the window's pixels now, drawn again only when the
// entry, the pixel scale or the appearance changed. Without a compositing
// manager the window is cut to it as well.
cairo_surface_t* WidgetWindow::image() {
  if (!rendered_ || !appearance_ || window_ == nullptr) return nullptr;
  const int scale = pixelScale();
  const double pixels = scale * zoom_;
  const ui::Appearance appearance = appearance_->current();
  const bool badge = showsStaleBadge();
  if (image_ && imageScale_ == pixels && imageAppearance_ == appearance && imageBadge_ == badge) return image_.get();
  // The host's own renderer, at the monitor's pixels per point, so the
  // window shows exactly the image `mossgate-widget-host render` writes,
  // with the window's own badge laid over it.
  const ui::RenderOptions options{rendered_->size, pixels, appearance, widgetkit::kWidgetCornerRadius};
  image_ = ui::renderImage(rendered_->commands, options, text_);
  if (badge) {
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(image_.get()), cairo_destroy);
    cairo_scale(cr.get(), pixels, pixels);
    drawStaleScanBadge(cr.get(), rendered_->size, appearance);
    cairo_surface_flush(image_.get());
  }
  cairo_surface_set_device_scale(image_.get(), scale, scale);
  imageScale_ = pixels;
  imageAppearance_ = appearance;
  imageBadge_ = badge;
  if (gdk_display_is_composited(gtk_widget_get_display(GTK_WIDGET(window_)))) {
    removeShape(window_);
  } else {
    shapeToImage(window_, image_.get());
  }
  return image_.get();
}

bool WidgetWindow::showsStaleBadge() const {
  if (!rendered_ || !snapshot_ || (scan_ && scan_->running())) return false;
  return isStaleScan(snapshot_->lastScan, rendered_->entryDate);
}

void WidgetWindow::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  // The first frame of a layer surface goes out without the keyboard; once
  // it is committed (this frame's end, before any idle), a click may give it.
  if (self->layerSurface_ && !self->keyboardOffered_) {
    self->keyboardOffered_ = true;
    self->keyboardSource_ = g_idle_add(onFirstFrameOut, self);
  }
  cairo_surface_t* image = self->image();
  if (image == nullptr) return;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
}

gboolean WidgetWindow::onFirstFrameOut(gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  self->keyboardSource_ = 0;
  offerKeyboardOnClick(self->window_);
  return G_SOURCE_REMOVE;
}

void WidgetWindow::openURL(const std::string& url) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_)));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
    std::fprintf(stderr, "mossgate-widget: cannot open %s: %s\n", url.c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(context);
}

void WidgetWindow::onClick(GtkGestureClick*, int, double x, double y, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  // The release that ends a drag of the window opens nothing.
  if (std::exchange(self->moved_, false) || !self->rendered_) return;
  // The host's hit test: the innermost link, else the widget URL.
  const auto url = widgetkit::urlAt(*self->rendered_, {x / self->zoom_, y / self->zoom_});
  if (url) self->openURL(*url);
}

void WidgetWindow::onActionButton(GtkButton* button, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  self->openURL(GTK_WIDGET(button) == self->quickCleanButton_ ? mossgate::kQuickCleanURL : mossgate::kOpenURL);
}

void WidgetWindow::onMenu(GtkGestureClick*, int, double x, double y, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(self->menu_), &at);
  gtk_popover_popup(GTK_POPOVER(self->menu_));
}

// The menu key and Shift+F10 open the menu, as a right click does.
gboolean WidgetWindow::onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  const bool menuKey = keyval == GDK_KEY_Menu || (keyval == GDK_KEY_F10 && (state & GDK_SHIFT_MASK) != 0);
  if (!menuKey || self->canvas_ == nullptr) return FALSE;
  onMenu(nullptr, 1, gtk_widget_get_width(self->canvas_) / 2.0, kHeaderBand * self->zoom_, data);
  return TRUE;
}

void WidgetWindow::onDragBegin(GtkGestureDrag* gesture, double, double y, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  self->moved_ = false;
  self->dragging_ = false;
  if (self->locked_ || y > kHeaderBand * self->zoom_) {
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  self->dragging_ = true;
  if (self->layerSurface_) {
    self->compositorMoves_ = false;
    self->dragWindow_ = self->layerPlace_;
    return;
  }
  // A window that cannot see where it is on the screen (any Wayland
  // window) is moved by the compositor, as a title bar's drag would be.
  const auto pointer = pointerPosition(self->window_);
  const auto window = windowPosition(self->window_);
  self->compositorMoves_ = self->shellHosted_ || !pointer || !window;
  if (self->compositorMoves_) return;
  self->dragPointer_ = *pointer;
  self->dragWindow_ = *window;
}

// The window follows the pointer on the screen: offsets within the window
// would shift under the pointer as the window moves.
void WidgetWindow::onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (!self->dragging_) return;
  if (!self->moved_ && !gtk_drag_check_threshold(self->canvas_, 0, 0, static_cast<int>(dx), static_cast<int>(dy))) {
    return;
  }
  if (self->compositorMoves_) {
    self->beginCompositorMove(gesture);
    return;
  }
  if (self->layerSurface_) {
    // No client sees the pointer on the screen here, and compositors differ
    // in where a surface moved under a held button puts its offsets (sway
    // counts them from where the surface was at the press, others from where
    // it is now). So the surface stays put while the button is held, under the
    // grabbing hand, and moves once, by the whole drag, when it is let go.
    if (!self->moved_) gtk_widget_set_cursor_from_name(self->canvas_, "grabbing");
    self->moved_ = true;
    return;
  }
  const auto pointer = pointerPosition(self->window_);
  if (!pointer) return;
  self->moved_ = true;
  moveWindow(self->window_, {self->dragWindow_.x + pointer->x - self->dragPointer_.x,
                             self->dragWindow_.y + pointer->y - self->dragPointer_.y});
}

// The shell's extension hears where the move ends and tells the widget
// (onPlaceAction); elsewhere the compositor keeps the place. The press that
// began it opens nothing.
void WidgetWindow::beginCompositorMove(GtkGestureDrag* gesture) {
  moved_ = true;
  dragging_ = false;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  double x = 0;
  double y = 0;
  gtk_gesture_drag_get_start_point(gesture, &x, &y);
  double inWindowX = x;
  double inWindowY = y;
  (void)gtk_widget_translate_coordinates(canvas_, GTK_WIDGET(window_), x, y, &inWindowX, &inWindowY);
  double surfaceX = 0;
  double surfaceY = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &surfaceX, &surfaceY);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
                          static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
                          inWindowX + surfaceX, inWindowY + surfaceY,
                          gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
}

void WidgetWindow::onDragEnd(GtkGestureDrag*, double dx, double dy, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (!std::exchange(self->dragging_, false) || !self->moved_) return;
  if (self->layerSurface_) {
    gtk_widget_set_cursor(self->canvas_, nullptr);
    self->moveLayerSurface({self->dragWindow_.x + static_cast<int>(std::lround(dx)),
                            self->dragWindow_.y + static_cast<int>(std::lround(dy))});
  }
  self->rememberPlace();
}

int WidgetWindow::pixelScale() const {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  return surface != nullptr ? gdk_surface_get_scale_factor(surface) : 1;
}

// The monitor named last time when it is there, else the primary one.
GdkMonitor* WidgetWindow::homeMonitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GListModel* monitors = gdk_display_get_monitors(display);
  GdkMonitor* first = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    g_object_unref(monitor);  // the list keeps it
    if (first == nullptr) first = monitor;
    if (monitorName_.empty()) continue;
    const auto names = outputNames(identityOf(monitor, static_cast<int>(i)));
    if (std::find(names.begin(), names.end(), monitorName_) != names.end()) return monitor;
  }
  if (GDK_IS_X11_DISPLAY(display)) {
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display)) return primary;
  }
  return first;
}

// Under XWayland the compositor is asked for the outputs' own names, which
// its XWAYLAND stand-ins hide; elsewhere the display's names are those.
void WidgetWindow::askCompositorForOutputNames() {
  compositorOutputs_.clear();
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)))) return;
  if (auto globals = askCompositor()) compositorOutputs_ = std::move(globals->outputs);
}

OutputIdentity WidgetWindow::identityOf(GdkMonitor* monitor, std::optional<int> index) const {
  OutputIdentity identity{.connector = textOrEmpty(gdk_monitor_get_connector(monitor)),
                          .manufacturer = textOrEmpty(gdk_monitor_get_manufacturer(monitor)),
                          .model = textOrEmpty(gdk_monitor_get_model(monitor)),
                          .compositorName = {},
                          .geometry = geometryOf(monitor),
                          .index = 0};
  if (index) {
    identity.index = *index;
  } else {
    GListModel* monitors = gdk_display_get_monitors(gdk_monitor_get_display(monitor));
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
      auto* each = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
      g_object_unref(each);  // the list keeps it
      if (each == monitor) identity.index = static_cast<int>(i);
    }
  }
  // XWayland puts each output where the compositor has it, in logical pixels.
  for (const CompositorOutput& output : compositorOutputs_) {
    if (output.x == identity.geometry.x && output.y == identity.geometry.y) identity.compositorName = output.name;
  }
  return identity;
}

Placement WidgetWindow::placementOn(GdkMonitor* monitor) const {
  const ui::Size size = widgetkit::familySize(family_);
  const int width = static_cast<int>(std::lround(size.width * zoom_));
  const int height = static_cast<int>(std::lround(size.height * zoom_));
  const ScreenArea workArea = workAreaOf(monitor);
  std::optional<Placement> remembered;
  for (const std::string& name : outputNames(identityOf(monitor))) {
    if ((remembered = loadRememberedPosition(name))) break;
  }
  if (!remembered) return cornerPlacement(workArea, width, height);
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return keptInside({geometry.x + remembered->x, geometry.y + remembered->y}, workArea, width, height);
}

// The window's size in the desktop's logical pixels.
int WidgetWindow::logicalWidth() const {
  return static_cast<int>(std::lround(widgetkit::familySize(family_).width * zoom_));
}

// A layer surface stands on its monitor by margins from the top-right corner.
void WidgetWindow::moveLayerSurface(Placement onMonitor) {
  if (layerMonitor_ == nullptr) return;
  const ScreenArea geometry = geometryOf(layerMonitor_);
  const ui::Size size = widgetkit::familySize(family_);
  const int height = static_cast<int>(std::lround(size.height * zoom_));
  layerPlace_ = keptInside(onMonitor, {0, 0, geometry.width, geometry.height}, logicalWidth(), height);
  placeLayerSurface(window_, layerMonitor_, cornerMargins(layerPlace_, geometry.width, logicalWidth()));
}

void WidgetWindow::placeOnHomeMonitor() {
  GdkMonitor* monitor = homeMonitor();
  if (monitor == nullptr) return;
  const Placement place = placementOn(monitor);
  if (shellHosted_) {
    g_simple_action_set_state(placeAction_, g_variant_new("(ii)", place.x, place.y));
    return;
  }
  if (layerSurface_) {
    const ScreenArea geometry = geometryOf(monitor);
    layerMonitor_ = monitor;
    moveLayerSurface({place.x - geometry.x, place.y - geometry.y});
    return;
  }
  const int scale = pixelScale();
  moveWindow(window_, {place.x * scale, place.y * scale});
}

// Keeps where the window stands now, relative to the monitor under its
// middle, so the same monitor finds it there again.
void WidgetWindow::rememberPlace() {
  if (layerSurface_ && layerMonitor_ != nullptr) {
    monitorName_ = stableOutputName(identityOf(layerMonitor_));
    if (const mossgate::Status saved = rememberPosition(monitorName_, layerPlace_); !saved.ok()) {
      std::fprintf(stderr, "mossgate-widget: cannot remember the position: %s\n", saved.problem().c_str());
    }
    return;
  }
  const auto position = windowPosition(window_);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!position || surface == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gtk_widget_get_display(GTK_WIDGET(window_)), surface);
  if (monitor == nullptr) return;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = pixelScale();
  monitorName_ = stableOutputName(identityOf(monitor));
  const Placement relative{position->x / scale - geometry.x, position->y / scale - geometry.y};
  if (const mossgate::Status saved = rememberPosition(monitorName_, relative); !saved.ok()) {
    std::fprintf(stderr, "mossgate-widget: cannot remember the position: %s\n", saved.problem().c_str());
  }
}

void WidgetWindow::onRealized(GtkWidget*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (self->layerSurface_) {
    self->placeOnHomeMonitor();  // its output and margins, before its first commit
    return;
  }
  GdkMonitor* monitor = self->homeMonitor();
  const Placement place = monitor != nullptr ? self->placementOn(monitor) : Placement{};
  const int scale = self->pixelScale();
  markAsDesktopWidget(self->window_, {place.x * scale, place.y * scale});
  (void)self->image();  // shapes the window before it first appears
}

// GTK rewrites the size hints as it maps the window, dropping the position
// asked for before; a window manager may then have placed it itself.
void WidgetWindow::onMapped(GtkWidget*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  keepOnEveryWorkspace(self->window_);
  self->placeOnHomeMonitor();
}

void WidgetWindow::onScaleChanged(GObject*, GParamSpec*, gpointer data) {
  static_cast<WidgetWindow*>(data)->redraw();
}

// Connected to the canvas, so it ends with it.
void WidgetWindow::onCompositedChanged(GObject* canvas, GParamSpec*, gpointer) {
  auto* self = static_cast<WidgetWindow*>(g_object_get_data(canvas, "mossgate-window"));
  followCompositing(gtk_widget_get_display(GTK_WIDGET(canvas)));
  self->redraw();
}

// A monitor added, removed or rearranged: back to the remembered place, or
// into the corner of whichever monitor is home now.
void WidgetWindow::onMonitorsChanged(GListModel*, guint, guint, guint, gpointer canvas) {
  auto* self = static_cast<WidgetWindow*>(g_object_get_data(G_OBJECT(canvas), "mossgate-window"));
  self->askCompositorForOutputNames();
  self->layerMonitor_ = nullptr;  // it may be the one that went
  if (gtk_widget_get_mapped(GTK_WIDGET(self->window_))) self->placeOnHomeMonitor();
}

void WidgetWindow::onOpenAction(GSimpleAction*, GVariant*, gpointer data) {
  static_cast<WidgetWindow*>(data)->openURL(mossgate::kOpenURL);
}

void WidgetWindow::onScanAction(GSimpleAction*, GVariant*, gpointer data) {
  (void)static_cast<WidgetWindow*>(data)->scan_->start();
}

void WidgetWindow::onFamilyAction(GSimpleAction* action, GVariant* value, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  const std::string word = g_variant_get_string(value, nullptr);
  const auto family = word == "medium" ? widgetkit::WidgetFamily::systemMedium : widgetkit::WidgetFamily::systemSmall;
  g_simple_action_set_state(action, value);
  if (family == self->family_) return;
  self->setFamily(family);
  if (const mossgate::Status saved = rememberFamily(family); !saved.ok()) {
    std::fprintf(stderr, "mossgate-widget: cannot remember the size: %s\n", saved.problem().c_str());
  }
}

void WidgetWindow::onLockAction(GSimpleAction* action, GVariant* value, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  self->locked_ = g_variant_get_boolean(value) != FALSE;
  g_simple_action_set_state(action, value);
  if (const mossgate::Status saved = rememberPositionLocked(self->locked_); !saved.ok()) {
    std::fprintf(stderr, "mossgate-widget: cannot remember the lock: %s\n", saved.problem().c_str());
  }
}

// The state follows what is on disk: a failed change leaves it as it was.
void WidgetWindow::onAutostartAction(GSimpleAction* action, GVariant* value, gpointer) {
  if (g_variant_get_boolean(value) != FALSE) {
    const mossgate::Result<std::string> enabled = enableAutostart(installedAutostartEntry());
    if (!enabled.ok()) std::fprintf(stderr, "mossgate-widget: cannot turn on autostart: %s\n", enabled.problem().c_str());
  } else if (const mossgate::Status disabled = disableAutostart(); !disabled.ok()) {
    std::fprintf(stderr, "mossgate-widget: cannot turn off autostart: %s\n", disabled.problem().c_str());
  }
  g_simple_action_set_state(action, g_variant_new_boolean(autostartEnabled()));
}

// Where the shell's extension saw a drag leave the window: kept as the place
// on the monitor under it, by the monitor's own name.
void WidgetWindow::onPlaceAction(GSimpleAction*, GVariant* place, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (self->window_ == nullptr) return;
  int x = 0;
  int y = 0;
  g_variant_get(place, "(ii)", &x, &y);
  GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(self->window_)));
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    g_object_unref(monitor);  // the list keeps it
    const ScreenArea geometry = geometryOf(monitor);
    if (x < geometry.x || y < geometry.y || x >= geometry.x + geometry.width || y >= geometry.y + geometry.height) {
      continue;
    }
    self->monitorName_ = stableOutputName(self->identityOf(monitor, static_cast<int>(i)));
    if (const mossgate::Status saved = rememberPosition(self->monitorName_, {x - geometry.x, y - geometry.y}); !saved.ok()) {
      std::fprintf(stderr, "mossgate-widget: cannot remember the position: %s\n", saved.problem().c_str());
    }
    break;
  }
  self->placeOnHomeMonitor();
}

void WidgetWindow::onQuitAction(GSimpleAction*, GVariant*, gpointer data) {
  g_application_quit(G_APPLICATION(static_cast<WidgetWindow*>(data)->application_));
}

}  // namespace mossgatewidget
