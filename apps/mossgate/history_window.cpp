#include "apps/mossgate/history_window.h"

#include <ctime>
#include <string>

#include "companion/widget_snapshot_writer.h"
#include "platform/ui/draw_command.h"
#include "platform/ui/layout.h"
#include "apps/mossgate/date_text.h"
#include "apps/mossgate/number_text.h"
#include "apps/mossgate/window_keys.h"
#include "tools/mossgatectl/companion_session.h"
#include "widget/views/freed_history_chart.h"
#include "localization/localized_label.h"

namespace mossgateapp {
namespace {

using mossgate::localizedLabel;

constexpr double kChartHeight = 96.0;
constexpr double kChartPadding = 12.0;

}  // namespace

HistoryWindow::HistoryWindow(GtkWindow* parent, std::function<void(int)> shown) : shown_(std::move(shown)) {
  window_ = adw_window_new();
  g_object_ref_sink(window_);  // kept while this object lives, closed or not
  gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  gtk_window_set_hide_on_close(GTK_WINDOW(window_), TRUE);
  closeOnEscapeAndControlW(GTK_WINDOW(window_));
  gtk_window_set_default_size(GTK_WINDOW(window_), 600, 560);
  gtk_window_set_title(GTK_WINDOW(window_), localizedLabel("History").c_str());
  g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<HistoryWindow*>(data)->shown_(-1);
                   }),
                   this);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), adw_header_bar_new());
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_margin_top(page, 18);
  gtk_widget_set_margin_bottom(page, 18);
  gtk_widget_set_margin_start(page, 12);
  gtk_widget_set_margin_end(page, 12);

  chart_ = gtk_drawing_area_new();
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(chart_), static_cast<int>(kChartHeight + 2 * kChartPadding));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(chart_), drawChart, this, nullptr);
  gtk_widget_add_css_class(chart_, "card");
  gtk_accessible_update_property(GTK_ACCESSIBLE(chart_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 localizedLabel("Space freed each day, last 30 days").c_str(), -1);
  gtk_box_append(GTK_BOX(page), chart_);

  problem_ = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(problem_), TRUE);
  gtk_widget_add_css_class(problem_, "error");
  gtk_box_append(GTK_BOX(page), problem_);

  list_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(page), list_);

  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_child(ADW_CLAMP(clamp), page);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  gtk_box_append(GTK_BOX(content), scroller);
  adw_window_set_content(ADW_WINDOW(window_), content);

  // The chart follows the desktop's light or dark style, as the widget does.
  g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark", G_CALLBACK(gtk_widget_queue_draw), chart_);
}

HistoryWindow::~HistoryWindow() {
  g_signal_handlers_disconnect_by_data(adw_style_manager_get_default(), chart_);
  gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
}

void HistoryWindow::present() {
  reload();
  gtk_window_present(GTK_WINDOW(window_));
}

void HistoryWindow::reload() {
  cleans_.clear();
  gtk_label_set_text(GTK_LABEL(problem_), "");
  gtk_widget_set_visible(problem_, FALSE);
  if (const auto file = mossgate::companion::defaultHistoryPath()) {
    auto read = mossgate::companion::readHistory(*file);
    if (read.ok()) {
      cleans_ = std::move(read.value());
    } else {
      gtk_label_set_text(GTK_LABEL(problem_), read.problem().c_str());
      gtk_widget_set_visible(problem_, TRUE);
    }
  }
  while (GtkWidget* child = gtk_widget_get_first_child(list_)) gtk_box_remove(GTK_BOX(list_), child);
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), localizedLabel("Past Cleans").c_str());
  if (cleans_.empty()) {
    adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group), localizedLabel("Nothing cleaned yet").c_str());
  }
  for (auto clean = cleans_.rbegin(); clean != cleans_.rend(); ++clean) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), dateTimeText(clean->time).c_str());
    std::string subtitle = localizedLabel("%@ removed", numberText(static_cast<std::int64_t>(clean->paths.size())));
    if (!clean->failures.empty()) {
      subtitle += " · " + localizedLabel("%@ not removed", numberText(static_cast<std::int64_t>(clean->failures.size())));
    }
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
    GtkWidget* freed = gtk_label_new(mossgatectl::tableBytes(clean->freedBytes).c_str());
    gtk_widget_add_css_class(freed, "numeric");
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), freed);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
  }
  gtk_box_append(GTK_BOX(list_), group);
  gtk_widget_queue_draw(chart_);
  shown_(static_cast<int>(cleans_.size()));
}

void HistoryWindow::drawChart(GtkDrawingArea* area, cairo_t* cr, int width, int, gpointer data) {
  auto* self = static_cast<HistoryWindow*>(data);
  const auto snapshot = mossgate::companion::makeWidgetSnapshot(0, 0, std::time(nullptr), self->cleans_);
  const ui::View chart =
      ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 4}, mossgate::freedHistoryChart(snapshot));
  const ui::Size canvas{static_cast<double>(width) - 2 * kChartPadding, kChartHeight};
  const auto laidOut = ui::layout(chart, {0, 0, canvas.width, canvas.height}, self->text_);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  const ui::RenderOptions options{canvas, static_cast<double>(scale), dark ? ui::Appearance::dark : ui::Appearance::light,
                                  std::nullopt};
  const ui::UniqueSurface image = ui::renderImage(ui::drawCommands(laidOut.root), options, self->text_);
  cairo_surface_set_device_scale(image.get(), scale, scale);
  cairo_set_source_surface(cr, image.get(), kChartPadding, kChartPadding);
  cairo_paint(cr);
}

}  // namespace mossgateapp
