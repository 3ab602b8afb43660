#pragma once

// The desktop's light or dark preference, followed as it changes: the
// desktop-wide colour scheme (org.gnome.desktop.interface color-scheme, which
// GNOME and the settings portal's other back ends keep) where its schema is
// installed, otherwise GTK's own settings (a dark theme, or the dark-theme
// preference).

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

  [[nodiscard]] ui::Appearance current() const;

 private:
  static void onChange(GObject*, GParamSpec*, gpointer self);
  static void onSettingChanged(GSettings*, const char*, gpointer self);

  std::function<void()> changed_;
  GSettings* interface_ = nullptr;  // owned; null without the schema
  GtkSettings* gtkSettings_ = nullptr;
  gulong gtkThemeHandler_ = 0;
  gulong gtkDarkHandler_ = 0;
};

}  // namespace mossgatewidget
