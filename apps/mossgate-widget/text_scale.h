#pragma once

// How much larger the desktop wants text than at 96 dpi: its text scaling
// factor (org.gnome.desktop.interface text-scaling-factor, where the schema
// is installed) or the X resources' Xft.dpi as GTK reads it, whichever asks
// for more (GNOME turns the first into the second, so they are not
// multiplied). Followed as it changes; the widget grows with it as a whole,
// so its text keeps the room it was laid out with.

#include <gtk/gtk.h>

#include <functional>

namespace mossgatewidget {

class TextScale {
 public:
  explicit TextScale(std::function<void()> changed);
  ~TextScale();
  TextScale(const TextScale&) = delete;
  TextScale& operator=(const TextScale&) = delete;

  // 1 at 96 dpi, never below it.
  [[nodiscard]] double factor() const;

 private:
  static void onChange(GObject*, GParamSpec*, gpointer self);
  static void onSettingChanged(GSettings*, const char*, gpointer self);

  std::function<void()> changed_;
  GSettings* interface_ = nullptr;  // owned; null without the schema
  GtkSettings* gtkSettings_ = nullptr;
  gulong dpiHandler_ = 0;
};

}  // namespace mossgatewidget
