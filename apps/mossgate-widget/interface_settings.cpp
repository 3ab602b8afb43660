#include "apps/mossgate-widget/interface_settings.h"

namespace mossgatewidget {

GSettings* desktopInterfaceSettings(const char* key) {
  constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return nullptr;
  const bool hasKey = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return hasKey ? g_settings_new(kInterfaceSchema) : nullptr;
}

}  // namespace mossgatewidget
