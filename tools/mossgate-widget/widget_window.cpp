#include "tools/mossgate-widget/widget_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/ns_user_defaults.h"
#include "platform/widgetkit/widget_metrics.h"
#include "tools/mossgate-widget/keep_below.h"
#include "widget/declaration/mossgate_widget.h"
#include "widget/store/snapshot_store.h"
#include "widget/views/localized_label.h"

namespace mossgatewidget {
namespace {

// The longest a timeout is set for; a later reload date is reached in steps,
// which also keeps the wait in range of a guint of milliseconds.
constexpr double kLongestWaitSeconds = 86400.0;

std::string storeDatabasePath() {
  const auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  return defaults ? defaults->databasePath() : std::string();
}

void applyTransparentBackground() {
  // The widget draws its own rounded surface; the window adds nothing.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window.mossgate-widget { background: none; box-shadow: none; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

WidgetWindow::WidgetWindow(GtkApplication* application, widgetkit::WidgetFamily family)
    : configuration_(mossgate::MossgateWidgetBundle().body().front()), family_(family) {
  applyTransparentBackground();
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, configuration_.displayName.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);
  gtk_widget_add_css_class(GTK_WIDGET(window_), "mossgate-widget");

  canvas_ = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(canvas_), draw, this, nullptr);
  gtk_window_set_child(window_, canvas_);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "released", G_CALLBACK(onClick), this);
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(click));
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  g_signal_connect(secondary, "pressed", G_CALLBACK(onMenu), this);
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(secondary));

  GMenu* sizes = g_menu_new();
  g_menu_append(sizes, mossgate::localizedLabel("Small").c_str(), "app.family::small");
  g_menu_append(sizes, mossgate::localizedLabel("Medium").c_str(), "app.family::medium");
  GMenu* model = g_menu_new();
  g_menu_append_section(model, nullptr, G_MENU_MODEL(sizes));
  g_menu_append(model, mossgate::localizedLabel("Quit").c_str(), "app.quit");
  menu_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  gtk_widget_set_parent(menu_, canvas_);
  gtk_popover_set_has_arrow(GTK_POPOVER(menu_), FALSE);
  g_object_unref(model);
  g_object_unref(sizes);

  g_signal_connect_after(window_, "map", G_CALLBACK(onMapped), this);
  g_signal_connect(canvas_, "destroy", G_CALLBACK(onDestroyed), this);
  g_signal_connect(canvas_, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);

  appearance_ = std::make_unique<DesktopAppearance>([this] { redraw(); });
  if (const std::string database = storeDatabasePath(); !database.empty()) {
    storeWatch_ = std::make_unique<StoreWatch>(database, [this] { reloadTimeline(); });
  }
  setFamily(family);
}

WidgetWindow::~WidgetWindow() {
  if (reloadSource_ != 0) g_source_remove(reloadSource_);
  if (window_ != nullptr) gtk_window_destroy(window_);
}

// The application destroys its windows as it quits; from then on only the
// file watch and the timer could still call in, and both end here.
void WidgetWindow::onDestroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  gtk_widget_unparent(self->menu_);
  self->menu_ = nullptr;
  self->canvas_ = nullptr;
  self->window_ = nullptr;
  self->storeWatch_.reset();
  self->appearance_.reset();
  if (self->reloadSource_ != 0) g_source_remove(self->reloadSource_);
  self->reloadSource_ = 0;
}

void WidgetWindow::present() {
  if (window_ != nullptr) gtk_window_present(window_);
}

void WidgetWindow::setFamily(widgetkit::WidgetFamily family) {
  if (canvas_ == nullptr) return;
  family_ = family;
  const ui::Size size = widgetkit::familySize(family);
  gtk_widget_set_size_request(canvas_, static_cast<int>(size.width), static_cast<int>(size.height));
  gtk_window_set_default_size(window_, static_cast<int>(size.width), static_cast<int>(size.height));
  reloadTimeline();
}

void WidgetWindow::reloadTimeline() {
  // The same request the system's host makes for a placed widget.
  widgetkit::RenderOutcome outcome =
      widgetkit::renderWidget(configuration_, family_, widgetkit::EntryRequest::timeline, text_);
  if (!outcome.widget) {
    std::fprintf(stderr, "mossgate-widget: %s\n", outcome.error.c_str());
  } else {
    rendered_ = std::move(outcome.widget);
  }
  scheduleReload();
  redraw();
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

void WidgetWindow::draw(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (!self->rendered_) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  const ui::Appearance appearance = self->appearance_->current();
  if (!self->image_ || self->imageScale_ != scale || self->imageAppearance_ != appearance) {
    // The host's own renderer, at the monitor's pixels per point, so the
    // window shows exactly the image `mossgate-widget-host render` writes.
    const ui::RenderOptions options{self->rendered_->size, static_cast<double>(scale), appearance,
                                    widgetkit::kWidgetCornerRadius};
    self->image_ = ui::renderImage(self->rendered_->commands, options, self->text_);
    cairo_surface_set_device_scale(self->image_.get(), scale, scale);
    self->imageScale_ = scale;
    self->imageAppearance_ = appearance;
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, self->image_.get(), 0, 0);
  cairo_paint(cr);
}

void WidgetWindow::onClick(GtkGestureClick*, int, double x, double y, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (!self->rendered_) return;
  // The host's hit test: the innermost link, else the widget URL.
  const auto url = widgetkit::urlAt(*self->rendered_, {x, y});
  if (!url) return;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(self->canvas_));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
    std::fprintf(stderr, "mossgate-widget: cannot open %s: %s\n", url->c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(context);
}

void WidgetWindow::onMenu(GtkGestureClick*, int, double x, double y, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(self->menu_), &at);
  gtk_popover_popup(GTK_POPOVER(self->menu_));
}

void WidgetWindow::onMapped(GtkWidget*, gpointer data) {
  keepBelowOtherWindows(static_cast<WidgetWindow*>(data)->window_);
}

void WidgetWindow::onScaleChanged(GObject*, GParamSpec*, gpointer data) {
  static_cast<WidgetWindow*>(data)->redraw();
}

}  // namespace mossgatewidget
