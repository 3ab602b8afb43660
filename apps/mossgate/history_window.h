#pragma once

// The history of cleans: the last 30 days drawn by the widget's own chart
// view and renderer, then every clean, newest first, with what it freed and
// what it could not remove.

#include <adwaita.h>

#include <functional>
#include <vector>

#include "companion/clean_history.h"
#include "platform/ui/cairo_renderer.h"
#include "platform/ui/pango_text.h"

namespace mossgateapp {

class HistoryWindow {
 public:
  // `shown` is told how many cleans the list holds after each reload.
  HistoryWindow(GtkWindow* parent, std::function<void(int)> shown);
  ~HistoryWindow();
  HistoryWindow(const HistoryWindow&) = delete;
  HistoryWindow& operator=(const HistoryWindow&) = delete;

  void present();
  void reload();

 private:
  static void drawChart(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data);

  std::function<void(int)> shown_;
  std::vector<mossgate::companion::CleanRecord> cleans_;
  ui::PangoTextMeasurer text_;
  GtkWidget* window_ = nullptr;
  GtkWidget* chart_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkWidget* problem_ = nullptr;
};

}  // namespace mossgateapp
