#pragma once

// The desktop's light or dark preference, followed as it changes, and
// applied to the card and to GTK's own widgets (the menu) alike: the
// desktop-wide colour scheme (org.gnome.desktop.interface color-scheme, which
// GNOME and the settings portal's other back ends keep) where its schema is
// installed and it says which; otherwise a dark GTK theme, by name or chosen
// through GTK_THEME, or GTK's dark-theme preference.

#include <gtk/gtk.h>

#include <functional>

#include "platform/ui/palette.h"

namespace mossgatewidget {

class DesktopAppearance {
 public:
  // `changed` runs on the main loop whenever the preference flips.
  explicit DesktopAppearance(std::function<void()> changed);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  [[nodiscard]] ui::Appearance current() const { return current_; }

 private:
  [[nodiscard]] ui::Appearance preferred() const;
  // Works the choice out again and hands it to GTK's widgets.
  void update();
  static void onChange(GObject*, GParamSpec*, gpointer self);
  static void onPreferDarkChange(GObject*, GParamSpec*, gpointer self);
  static void onSettingChanged(GSettings*, const char*, gpointer self);

  std::function<void()> changed_;
  GSettings* interface_ = nullptr;  // owned; null without the schema
  GtkSettings* gtkSettings_ = nullptr;
  gulong gtkThemeHandler_ = 0;
  gulong gtkDarkHandler_ = 0;
  // GTK's dark-theme preference as the user's settings give it, before this
  // program sets the same property to carry its choice to the menu.
  bool userPrefersDark_ = false;
  ui::Appearance current_ = ui::Appearance::light;
};

}  // namespace mossgatewidget
