#include "apps/mossgate-widget/desktop_appearance.h"

#include <memory>
#include <string>

#include "apps/mossgate-widget/interface_settings.h"

namespace mossgatewidget {
namespace {

constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

// "Adwaita-dark", "Adwaita:dark" (GTK_THEME's way of naming a variant).
bool namesDarkTheme(const std::string& name) {
  return name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
}

}  // namespace

DesktopAppearance::DesktopAppearance(std::function<void()> changed)
    : changed_(std::move(changed)),
      interface_(desktopInterfaceSettings(kColorSchemeKey)),
      gtkSettings_(gtk_settings_get_default()) {
  if (interface_ != nullptr) {
    g_signal_connect(interface_, "changed::color-scheme", G_CALLBACK(onSettingChanged), this);
  }
  if (gtkSettings_ != nullptr) {
    gboolean preferDark = FALSE;
    g_object_get(gtkSettings_, kPreferDark, &preferDark, nullptr);
    userPrefersDark_ = preferDark != FALSE;
    gtkThemeHandler_ = g_signal_connect(gtkSettings_, "notify::gtk-theme-name", G_CALLBACK(onChange), this);
    gtkDarkHandler_ =
        g_signal_connect(gtkSettings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onPreferDarkChange), this);
  }
  update();
}

DesktopAppearance::~DesktopAppearance() {
  if (interface_ != nullptr) g_object_unref(interface_);
  if (gtkSettings_ != nullptr) {
    g_signal_handler_disconnect(gtkSettings_, gtkThemeHandler_);
    g_signal_handler_disconnect(gtkSettings_, gtkDarkHandler_);
  }
}

ui::Appearance DesktopAppearance::preferred() const {
  if (interface_ != nullptr) {
    // "prefer-dark" and "prefer-light" decide; "default" leaves it to GTK.
    std::unique_ptr<char, GFree> scheme(g_settings_get_string(interface_, kColorSchemeKey));
    const std::string value = scheme.get();
    if (value == "prefer-dark") return ui::Appearance::dark;
    if (value == "prefer-light") return ui::Appearance::light;
  }
  // GTK_THEME overrides the theme setting inside GTK without showing in it.
  const char* forced = g_getenv("GTK_THEME");
  if (forced != nullptr && forced[0] != '\0') return namesDarkTheme(forced) ? ui::Appearance::dark : ui::Appearance::light;
  if (gtkSettings_ != nullptr) {
    char* rawTheme = nullptr;
    g_object_get(gtkSettings_, "gtk-theme-name", &rawTheme, nullptr);
    std::unique_ptr<char, GFree> theme(rawTheme);
    if (theme && namesDarkTheme(theme.get())) return ui::Appearance::dark;
  }
  return userPrefersDark_ ? ui::Appearance::dark : ui::Appearance::light;
}

void DesktopAppearance::update() {
  current_ = preferred();
  if (gtkSettings_ == nullptr) return;
  // The menu and every other GTK widget take the same choice; this
  // program's own change of the property is not the user's preference.
  g_signal_handler_block(gtkSettings_, gtkDarkHandler_);
  g_object_set(gtkSettings_, kPreferDark, current_ == ui::Appearance::dark ? TRUE : FALSE, nullptr);
  g_signal_handler_unblock(gtkSettings_, gtkDarkHandler_);
}

void DesktopAppearance::onChange(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<DesktopAppearance*>(data);
  self->update();
  self->changed_();
}

void DesktopAppearance::onPreferDarkChange(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<DesktopAppearance*>(data);
  gboolean preferDark = FALSE;
  g_object_get(self->gtkSettings_, kPreferDark, &preferDark, nullptr);
  self->userPrefersDark_ = preferDark != FALSE;
  onChange(nullptr, nullptr, data);
}

void DesktopAppearance::onSettingChanged(GSettings*, const char*, gpointer data) { onChange(nullptr, nullptr, data); }

}  // namespace mossgatewidget
