#pragma once

// The preferences: where projects are looked for and when one counts as
// stale, which targets the quick clean holds, and whether the widget starts
// with the session. Each change is saved at once to companion.conf (or the
// autostart folder); `changed` is told after a setting a scan depends on.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace mossgateapp {

struct PreferencesShown {
  GtkWindow* window = nullptr;
  std::vector<std::string> quickCleanTargets;  // the targets offered a quick-clean switch
};

PreferencesShown presentPreferences(GtkWindow* parent, std::function<void()> changed);

}  // namespace mossgateapp
