// mossgate-widget: the Reclaimable Space widget in a window of its own on a
// Linux desktop, kept current from the shared suite.

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/mossgate-widget/autostart.h"
#include "apps/mossgate-widget/compositor_globals.h"
#include "apps/mossgate-widget/display_choice.h"
#include "apps/mossgate-widget/layer_shell_host.h"
#include "apps/mossgate-widget/options.h"
#include "apps/mossgate-widget/settings.h"
#include "apps/mossgate-widget/single_instance.h"
#include "apps/mossgate-widget/widget_window.h"

namespace mossgatewidget {
namespace {

constexpr const char* kApplicationId = "app.Mossgate.Widget";

struct Program {
  std::unique_ptr<WidgetWindow> window;
};

const char* familyWord(widgetkit::WidgetFamily family) {
  return family == widgetkit::WidgetFamily::systemMedium ? "medium" : "small";
}

// Runs in the one instance, for its own start and for every later start,
// whose arguments GApplication hands over here.
int onCommandLine(GApplication* application, GApplicationCommandLine* commandLine, gpointer data) {
  auto* program = static_cast<Program*>(data);
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(commandLine, &argc);
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  g_strfreev(argv);
  const ParseResult parsed = parseOptions(arguments);
  if (!parsed.options) {
    g_application_command_line_printerr(commandLine, "mossgate-widget: %s\n%s", parsed.error.c_str(), usage());
    return 2;
  }
  const widgetkit::WidgetFamily family =
      parsed.options->family.value_or(loadRememberedFamily().value_or(widgetkit::WidgetFamily::systemSmall));
  if (!program->window) {
    program->window = std::make_unique<WidgetWindow>(GTK_APPLICATION(application), family);
  } else if (parsed.options->family) {
    g_action_group_change_action_state(G_ACTION_GROUP(application), "family",
                                       g_variant_new_string(familyWord(family)));
  }
  // A later start neither raises the widget nor hands it the keyboard: it
  // lives below the other windows.
  program->window->show();
  return 0;
}

int autostart() {
  const AutostartResult result = enableAutostart(installedAutostartEntry());
  if (!result.error.empty()) {
    std::fprintf(stderr, "mossgate-widget: cannot turn on autostart: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("The widget now starts with your desktop session (%s).\n", result.enabledAt.c_str());
  return 0;
}

// Before GTK opens a display: XWayland where Wayland offers the widget no
// desktop place, when there is an X display to go to.
void chooseDisplayBackend() {
  const auto compositor = askCompositor();
  const char* x = g_getenv("DISPLAY");
  const DesktopOffer offer{.backendChosenByUser = g_getenv("GDK_BACKEND") != nullptr,
                           .waylandCompositor = compositor.has_value(),
                           .xDisplay = x != nullptr && x[0] != '\0',
                           .layerShellHost = layerShellHostBuilt(),
                           .compositorLayerShell = compositor && compositor->layerShell};
  if (chooseDisplay(offer) == DisplayChoice::xwayland) (void)g_setenv("GDK_BACKEND", "x11", TRUE);
}

}  // namespace
}  // namespace mossgatewidget

int main(int argc, char** argv) {
  using namespace mossgatewidget;
  // Labels and text follow the user's locale; numbers never pass through the
  // C library's formatting here, but LC_NUMERIC stays "C" all the same.
  gtk_disable_setlocale();
  (void)std::setlocale(LC_CTYPE, "");
  (void)std::setlocale(LC_MESSAGES, "");

  // Mistakes and the two one-shot options are answered here, before
  // anything reaches the running instance.
  const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "mossgate-widget: %s\n%s", parsed.error.c_str(), usage());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(usage(), stdout);
    return 0;
  }
  if (parsed.options->autostart) return autostart();
  chooseDisplayBackend();

  // The window shows one image drawn by cairo; GTK's cairo renderer puts it
  // on screen as it is. A GL renderer, or GDK merely probing GL at start,
  // loads a GL driver: some 60 MB more resident memory (and seconds of shader
  // compiling on a software driver) for nothing. A renderer the user chose is
  // kept, and so is GL with it.
  if (g_getenv("GSK_RENDERER") == nullptr) {
    (void)g_setenv("GSK_RENDERER", "cairo", TRUE);
    // GTK 4.16 moved the switch from GDK_DEBUG's "gl-disable" to
    // GDK_DISABLE's "gl" (Debian 13 has 4.18, Debian 12 4.8); either is
    // added to the flags already set, unless those say about GL.
    const bool since416 = gtk_get_major_version() > 4 || gtk_get_minor_version() >= 16;
    const char* variable = since416 ? "GDK_DISABLE" : "GDK_DEBUG";
    const char* flag = since416 ? "gl" : "gl-disable";
    std::string flags = g_getenv(variable) != nullptr ? g_getenv(variable) : "";
    if (flags.find("gl") == std::string::npos) {
      flags += (flags.empty() ? "" : ",") + std::string(flag);
      (void)g_setenv(variable, flags.c_str(), TRUE);
    }
  }

  // Without a session bus GApplication cannot tell a second start from the
  // first; a lock in the runtime folder does, and GApplication is told not
  // to try (nor to start a bus of its own for the display).
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  InstanceLock lock;
  if (!sessionBusReachable()) {
    lock = takeInstanceLock(instanceLockPath());
    if (lock.takenByAnother) {
      std::fprintf(stderr, "mossgate-widget: already running (%s is held)\n", instanceLockPath().c_str());
      return 0;
    }
    if (!lock.error.empty()) std::fprintf(stderr, "mossgate-widget: cannot keep to one instance: %s\n", lock.error.c_str());
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    (void)g_setenv("DBUS_SESSION_BUS_ADDRESS", "", TRUE);
    // Screen readers are reached through the session bus too; without it
    // GTK's accessibility bridge would only fail, loudly, on every widget.
    if (g_getenv("GTK_A11Y") == nullptr) (void)g_setenv("GTK_A11Y", "none", TRUE);
  }

  Program program;
  GtkApplication* application = gtk_application_new(kApplicationId, flags);
  g_signal_connect(application, "command-line", G_CALLBACK(onCommandLine), &program);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  program.window.reset();
  g_object_unref(application);
  return status;
}
