#include "apps/mossgate/inside_window.h"

#include "apps/mossgate/accessible_names.h"
#include "apps/mossgate/number_text.h"
#include "apps/mossgate/row_text.h"
#include "apps/mossgate/window_keys.h"
#include "localization/localized_label.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

namespace {

using mossgate::localizedLabel;

constexpr int kListHeight = 320;  // pixels, past which the parts scroll

GtkWidget* cell(const std::string& text, float xalign, const char* cssClass) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), xalign);
  if (cssClass != nullptr) gtk_widget_add_css_class(label, cssClass);
  return label;
}

GtkWidget* partsGrid(const InsideView& view) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  int row = 0;
  for (const InsideLine& line : view.lines) {
    GtkWidget* name = cell(line.name, 0, nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_hexpand(name, TRUE);
    gtk_widget_set_tooltip_text(name, line.name.c_str());
    gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cell(mossgatectl::tableBytes(line.bytes), 1, "numeric"), 1, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cell(line.ageDays ? ageText(*line.ageDays) : "", 0, "dim-label"), 2, row, 1, 1);
    ++row;
  }
  if (view.moreParts > 0) {
    const std::string more = view.moreParts == 1 ? localizedLabel("1 more part")
                                                 : localizedLabel("%@ more parts", numberText(view.moreParts));
    gtk_grid_attach(GTK_GRID(grid), cell(more, 0, "dim-label"), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cell(mossgatectl::tableBytes(view.moreBytes), 1, "dim-label"), 1, row, 1, 1);
  }
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kListHeight);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), grid);
  return scroller;
}

}  // namespace

GtkWidget* showInside(GtkWindow* parent, const std::string& rowTitle, const InsideView& view) {
  const std::string body = view.lines.empty()
                               ? localizedLabel("Nothing is in it.")
                               : localizedLabel("The largest parts, each with the age of the newest thing in it:");
  GtkWidget* dialog =
      adw_message_dialog_new(parent, localizedLabel("Inside %@", rowTitle).c_str(), body.c_str());
  if (!view.lines.empty()) adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), partsGrid(view));
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", localizedLabel("_Close").c_str());
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "close");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "close");
  closeOnEscapeAndControlW(GTK_WINDOW(dialog));
  nameBuiltInControls(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}

}  // namespace mossgateapp
