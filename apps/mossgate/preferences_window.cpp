#include "apps/mossgate/preferences_window.h"

#include "apps/mossgate/accessible_names.h"

#include <adwaita.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "companion/catalogue.h"
#include "apps/mossgate-widget/autostart.h"
#include "apps/mossgate/accessible_names.h"
#include "apps/mossgate/settings_file.h"
#include "apps/mossgate/window_keys.h"
#include "tools/mossgatectl/companion_session.h"
#include "localization/localized_label.h"

namespace mossgateapp {
namespace {

using mossgate::localizedLabel;

constexpr const char* kProjects = "projects";
constexpr const char* kQuickClean = "quick-clean";
constexpr const char* kExclusions = "exclusions";
constexpr int kMostStaleDays = 3650;

struct Preferences {
  std::function<void()> changed;
  GtkWidget* window = nullptr;
  std::vector<std::pair<std::string, GtkWidget*>> quickCleanSwitches;
  std::vector<std::string> hiddenQuickClean;  // in the quick clean, without a switch: this home lacks them
};

void report(Preferences* preferences, const mossgate::Status& saved) {
  if (!saved.ok()) {
    AdwToast* toast = adw_toast_new(saved.problem().c_str());
    adw_toast_set_timeout(toast, 0);  // a problem stays until it is read
    adw_preferences_window_add_toast(ADW_PREFERENCES_WINDOW(preferences->window), toast);
    return;
  }
  preferences->changed();
}

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ";") + value;
  return text;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> values;
  gchar** parts = g_strsplit(text.c_str(), ";", -1);
  for (gchar** part = parts; *part != nullptr; ++part) {
    gchar* trimmed = g_strstrip(*part);
    if (*trimmed != '\0') values.emplace_back(trimmed);
  }
  g_strfreev(parts);
  return values;
}

// An entry row for a list of companion.conf, separated by ";", saved on apply.
GtkWidget* listRow(Preferences* preferences, const char* group, const char* key, const std::string& title) {
  GtkWidget* row = adw_entry_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  adw_entry_row_set_show_apply_button(ADW_ENTRY_ROW(row), TRUE);
  gtk_editable_set_text(GTK_EDITABLE(row), joined(settingList(group, key).value_or(std::vector<std::string>{})).c_str());
  g_object_set_data(G_OBJECT(row), "group", const_cast<char*>(group));
  g_object_set_data(G_OBJECT(row), "key", const_cast<char*>(key));
  g_signal_connect(row, "apply", G_CALLBACK(+[](AdwEntryRow* entry, gpointer data) {
                     const auto* setting = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "group"));
                     const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "key"));
                     report(static_cast<Preferences*>(data),
                            saveSettingList(setting, name, split(gtk_editable_get_text(GTK_EDITABLE(entry)))));
                   }),
                   preferences);
  return row;
}

// What is never cleaned, by the app or by mossgatectl: targets by id, and folders.
GtkWidget* exclusionsGroup(Preferences* preferences) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), localizedLabel("Never Clean").c_str());
  adw_preferences_group_set_description(
      ADW_PREFERENCES_GROUP(group),
      localizedLabel("Kept out of every scan and clean, also by mossgatectl: a folder keeps what is in it and around it")
          .c_str());
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group),
                            listRow(preferences, kExclusions, "targets",
                                    localizedLabel("Targets, by id, separated by ;")));
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group),
                            listRow(preferences, kExclusions, "paths",
                                    localizedLabel("Folders, separated by ; (~/ for your home)")));
  return group;
}

GtkWidget* projectsGroup(Preferences* preferences) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), localizedLabel("Projects").c_str());

  GtkWidget* roots = adw_entry_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(roots),
                                localizedLabel("Project folders, separated by ; (empty: your home)").c_str());
  adw_entry_row_set_show_apply_button(ADW_ENTRY_ROW(roots), TRUE);
  gtk_editable_set_text(GTK_EDITABLE(roots), joined(settingList(kProjects, "roots").value_or(std::vector<std::string>{})).c_str());
  g_signal_connect(roots, "apply", G_CALLBACK(+[](AdwEntryRow* row, gpointer data) {
                     const auto values = split(gtk_editable_get_text(GTK_EDITABLE(row)));
                     report(static_cast<Preferences*>(data),
                            saveSettingList(kProjects, "roots",
                                            values.empty() ? std::nullopt : std::optional(values)));
                   }),
                   preferences);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), roots);

  GtkWidget* stale = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(stale), localizedLabel("Select projects untouched for").c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(stale), localizedLabel("days").c_str());
  GtkWidget* days = gtk_spin_button_new_with_range(0, kMostStaleDays, 1);
  const auto home = mossgatectl::userHome();
  const auto settings = home.ok() ? mossgatectl::companionSettings(home.value())
                                  : mossgate::Result<mossgate::companion::CompanionSettings>(home.failure());
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(days), settings.ok() ? settings.value().staleProjectDays : 30);
  gtk_widget_set_valign(days, GTK_ALIGN_CENTER);
  gtk_accessible_update_property(GTK_ACCESSIBLE(days), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 localizedLabel("Select projects untouched for").c_str(), -1);
  g_signal_connect(days, "value-changed", G_CALLBACK(+[](GtkSpinButton* button, gpointer data) {
                     report(static_cast<Preferences*>(data),
                            saveSettingNumber(kProjects, "stale-days", gtk_spin_button_get_value_as_int(button)));
                   }),
                   preferences);
  adw_action_row_add_suffix(ADW_ACTION_ROW(stale), days);
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(stale), days);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), stale);
  return group;
}

void onQuickCleanSwitch(GObject*, GParamSpec*, gpointer data) {
  auto* preferences = static_cast<Preferences*>(data);
  std::vector<std::string> ids;
  for (const auto& [id, toggle] : preferences->quickCleanSwitches) {
    if (gtk_switch_get_active(GTK_SWITCH(toggle))) ids.push_back(id);
  }
  ids.insert(ids.end(), preferences->hiddenQuickClean.begin(), preferences->hiddenQuickClean.end());
  report(preferences, saveSettingList(kQuickClean, "targets", ids));
}

GtkWidget* quickCleanGroup(Preferences* preferences) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), localizedLabel("Quick Clean").c_str());
  adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group),
                                        localizedLabel("What the widget's Quick Clean button removes").c_str());
  const auto configured = settingList(kQuickClean, "targets");
  const auto home = mossgatectl::userHome();
  for (const auto& target : mossgate::companion::catalogue()) {
    if (target.scope == mossgate::companion::TargetScope::projectDiscovery) continue;
    const std::string id(target.id);
    const bool on = configured ? std::ranges::find(*configured, id) != configured->end() : target.quickClean;
    // Another system's folders only where this home has them; kept as they are.
    std::error_code missing;
    if (mossgate::companion::fromAnotherSystem(target) &&
        (!home.ok() || !std::filesystem::exists(std::filesystem::symlink_status(
                           std::filesystem::path(home.value()) / target.location, missing)))) {
      if (on) preferences->hiddenQuickClean.push_back(id);
      continue;
    }
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    const std::string name = localizedLabel(target.name);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), name.c_str());
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), localizedLabel(target.description).c_str());
    GtkWidget* toggle = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(toggle), on);
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    gtk_accessible_update_property(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedLabel("Quick clean %@", name).c_str(), -1);
    g_signal_connect(toggle, "notify::active", G_CALLBACK(onQuickCleanSwitch), preferences);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), toggle);
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), toggle);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
    preferences->quickCleanSwitches.emplace_back(id, toggle);
  }
  return group;
}

void onAutostart(GObject* object, GParamSpec*, gpointer data) {
  auto* preferences = static_cast<Preferences*>(data);
  mossgate::Status changed;
  if (gtk_switch_get_active(GTK_SWITCH(object))) {
    if (const auto enabled = mossgatewidget::enableAutostart(mossgatewidget::installedAutostartEntry()); !enabled.ok())
      changed = enabled.failure();
  } else if (const mossgate::Status removed = mossgatewidget::disableAutostart(); !removed.ok()) {
    changed = mossgate::Problem{"cannot remove " + removed.problem()};
  }
  report(preferences, changed);
}

GtkWidget* widgetGroup(Preferences* preferences) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), localizedLabel("Widget").c_str());
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), localizedLabel("Show the widget when I log in").c_str());
  GtkWidget* toggle = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(toggle), mossgatewidget::autostartEnabled());
  gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
  gtk_accessible_update_property(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 localizedLabel("Show the widget when I log in").c_str(), -1);
  g_signal_connect(toggle, "notify::active", G_CALLBACK(onAutostart), preferences);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), toggle);
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), toggle);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
  return group;
}

}  // namespace

PreferencesShown presentPreferences(GtkWindow* parent, std::function<void()> changed) {
  auto* preferences = new Preferences{std::move(changed), adw_preferences_window_new(), {}, {}};
  gtk_window_set_transient_for(GTK_WINDOW(preferences->window), parent);
  gtk_window_set_modal(GTK_WINDOW(preferences->window), TRUE);
  // One short page needs no search, whose entry and button libadwaita 1.2 leaves unnamed.
  adw_preferences_window_set_search_enabled(ADW_PREFERENCES_WINDOW(preferences->window), FALSE);
  g_object_set_data_full(G_OBJECT(preferences->window), "preferences", preferences,
                         +[](gpointer data) { delete static_cast<Preferences*>(data); });
  GtkWidget* page = adw_preferences_page_new();
  adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(projectsGroup(preferences)));
  adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(quickCleanGroup(preferences)));
  adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(exclusionsGroup(preferences)));
  adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(widgetGroup(preferences)));
  adw_preferences_window_add(ADW_PREFERENCES_WINDOW(preferences->window), ADW_PREFERENCES_PAGE(page));
  gtk_window_set_title(GTK_WINDOW(preferences->window), localizedLabel("Preferences").c_str());
  closeOnEscapeAndControlW(GTK_WINDOW(preferences->window));
  nameBuiltInControls(preferences->window);
  gtk_window_present(GTK_WINDOW(preferences->window));
  PreferencesShown shown{.window = GTK_WINDOW(preferences->window), .quickCleanTargets = {}};
  for (const auto& [id, toggle] : preferences->quickCleanSwitches) shown.quickCleanTargets.push_back(id);
  return shown;
}

}  // namespace mossgateapp
