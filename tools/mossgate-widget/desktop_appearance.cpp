#include "tools/mossgate-widget/desktop_appearance.h"

#include <memory>
#include <string>

namespace mossgatewidget {
namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

// The interface settings when the installed schema has the colour-scheme
// key; GSettings aborts on an unknown schema or key, so both are checked.
GSettings* interfaceSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return nullptr;
  const bool hasKey = g_settings_schema_has_key(schema, kColorSchemeKey);
  g_settings_schema_unref(schema);
  return hasKey ? g_settings_new(kInterfaceSchema) : nullptr;
}

}  // namespace

DesktopAppearance::DesktopAppearance(std::function<void()> changed)
    : changed_(std::move(changed)), interface_(interfaceSettings()), gtkSettings_(gtk_settings_get_default()) {
  if (interface_ != nullptr) {
    g_signal_connect(interface_, "changed::color-scheme", G_CALLBACK(onSettingChanged), this);
  }
  if (gtkSettings_ != nullptr) {
    gtkThemeHandler_ = g_signal_connect(gtkSettings_, "notify::gtk-theme-name", G_CALLBACK(onChange), this);
    gtkDarkHandler_ =
        g_signal_connect(gtkSettings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onChange), this);
  }
}

DesktopAppearance::~DesktopAppearance() {
  if (interface_ != nullptr) g_object_unref(interface_);
  if (gtkSettings_ != nullptr) {
    // The settings object is GTK's and outlives this one, so handlers left connected would be
    // called with a dangling pointer.
    g_signal_handler_disconnect(gtkSettings_, gtkThemeHandler_);
    g_signal_handler_disconnect(gtkSettings_, gtkDarkHandler_);
  }
}

ui::Appearance DesktopAppearance::current() const {
  if (interface_ != nullptr) {
    // "prefer-dark", "prefer-light" or "default"; only the first asks for dark.
    std::unique_ptr<char, GFree> scheme(g_settings_get_string(interface_, kColorSchemeKey));
    if (std::string(scheme.get()) == "prefer-dark") return ui::Appearance::dark;
  }
  if (gtkSettings_ != nullptr) {
    gboolean preferDark = FALSE;
    char* rawTheme = nullptr;
    g_object_get(gtkSettings_, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &rawTheme,
                 nullptr);
    std::unique_ptr<char, GFree> theme(rawTheme);
    const std::string name = theme ? theme.get() : "";
    if (preferDark || name.ends_with("-dark") || name.ends_with("-Dark")) return ui::Appearance::dark;
  }
  return ui::Appearance::light;
}

void DesktopAppearance::onChange(GObject*, GParamSpec*, gpointer self) {
  static_cast<DesktopAppearance*>(self)->changed_();
}

void DesktopAppearance::onSettingChanged(GSettings*, const char*, gpointer self) {
  static_cast<DesktopAppearance*>(self)->changed_();
}

}  // namespace mossgatewidget
