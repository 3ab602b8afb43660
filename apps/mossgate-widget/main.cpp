// mossgate-widget: the Reclaimable Space widget in a window of its own on a
// Linux desktop, kept current from the shared suite.

#include <gtk/gtk.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/mossgate-widget/autostart.h"
#include "apps/mossgate-widget/compositor_globals.h"
#include "apps/mossgate-widget/display_choice.h"
#include "apps/mossgate-widget/gnome_shell_extension.h"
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
  bool shellHosted = false;
};

const char* familyWord(widgetkit::WidgetFamily family) {
  return family == widgetkit::WidgetFamily::systemMedium ? "medium" : "small";
}

// The exit status for what stopped the program: 2 for a usage problem, 1 otherwise.
int exitStatusFor(const mossgate::Problem& problem) { return problem.kind == mossgate::Problem::Kind::usage ? 2 : 1; }

// Runs in the one instance, for its own start and for every later start,
// whose arguments GApplication hands over here.
int onCommandLine(GApplication* application, GApplicationCommandLine* commandLine, gpointer data) {
  auto* program = static_cast<Program*>(data);
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(commandLine, &argc);
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  g_strfreev(argv);
  const mossgate::Result<Options> parsed = parseOptions(arguments);
  if (!parsed.ok()) {
    g_application_command_line_printerr(commandLine, "mossgate-widget: %s\n%s", parsed.problem().c_str(), usage());
    return exitStatusFor(parsed.failure());
  }
  const widgetkit::WidgetFamily family =
      parsed.value().family.value_or(loadRememberedFamily().value_or(widgetkit::WidgetFamily::systemSmall));
  if (!program->window) {
    program->window = std::make_unique<WidgetWindow>(GTK_APPLICATION(application), family, program->shellHosted);
  } else if (parsed.value().family) {
    g_action_group_change_action_state(G_ACTION_GROUP(application), "family",
                                       g_variant_new_string(familyWord(family)));
  }
  // A later start neither raises the widget nor hands it the keyboard: it
  // lives below the other windows.
  program->window->show();
  return 0;
}

// The line typed at the terminal, or nothing when there is no terminal.
std::optional<std::string> askAtTerminal(const std::string& question) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return std::nullopt;
  std::fputs(question.c_str(), stdout);
  std::fflush(stdout);
  std::string line;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) line += static_cast<char>(c);
  return line;
}

mossgate::Status autostartThroughGnomeShell(bool yes) {
  const std::string uuid = kGnomeShellExtensionUuid;
  const std::optional<std::string> answer =
      yes ? std::nullopt
          : askAtTerminal("On GNOME the widget is started and kept on the desktop by its GNOME Shell extension,\n" +
                          uuid + ". Turn the extension on for your account? [y/N] ");
  switch (consentFrom(yes, answer)) {
    case Consent::unasked:
      return mossgate::Problem{.description = "on GNOME, --autostart turns on the GNOME Shell extension " + uuid +
                                              ";\nrun it at a terminal to be asked, or add --yes to agree",
                               .kind = mossgate::Problem::Kind::usage};
    case Consent::declined:
      std::printf("Nothing changed.\n");
      return mossgate::Problem{.description = {}, .kind = mossgate::Problem::Kind::other};  // said already
    case Consent::given:
      break;
  }
  if (const mossgate::Status enabled = enableGnomeShellExtension(); !enabled.ok()) {
    return mossgate::Problem{.description = "cannot turn on autostart: " + enabled.problem()};
  }
  // The extension starts the widget; the session would start a second one
  // from an XDG autostart entry.
  if (const mossgate::Status removed = disableAutostart(); !removed.ok()) {
    std::fprintf(stderr, "mossgate-widget: %s is left: %s\n", userAutostartEntry().c_str(), removed.problem().c_str());
  }
  std::printf("The GNOME Shell extension %s is on: GNOME Shell starts the widget with every session\n"
              "(this one too, unless the shell started before the extension was installed).\n",
              uuid.c_str());
  return {};
}

mossgate::Status autostart(bool yes) {
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  if (gnomeDesktop(desktops != nullptr ? desktops : "") && gnomeShellExtensionInstalled()) {
    return autostartThroughGnomeShell(yes);
  }
  const mossgate::Result<std::string> enabled = enableAutostart(installedAutostartEntry());
  if (!enabled.ok()) return mossgate::Problem{.description = "cannot turn on autostart: " + enabled.problem()};
  std::printf("The widget now starts with your desktop session (%s).\n", enabled.value().c_str());
  return {};
}

// Before GTK opens a display: XWayland where Wayland offers the widget no
// desktop place, when there is an X display to go to; Wayland when GNOME
// Shell started the widget. Returns whether it did.
bool chooseDisplayBackend() {
  // Read once and not handed on: what the widget starts is not the shell's.
  const bool hosted = g_strcmp0(g_getenv(kShellHostVariable), "gnome-shell") == 0;
  g_unsetenv(kShellHostVariable);
  // The shell hands its client a connection of its own (WAYLAND_SOCKET),
  // which the first connection made takes: that must be GTK's.
  const auto compositor = hosted ? std::nullopt : askCompositor();
  const char* x = g_getenv("DISPLAY");
  const DesktopOffer offer{.backendChosenByUser = g_getenv("GDK_BACKEND") != nullptr,
                           .waylandCompositor = hosted || compositor.has_value(),
                           .xDisplay = x != nullptr && x[0] != '\0',
                           .layerShellHost = layerShellHostBuilt(),
                           .compositorLayerShell = compositor && compositor->layerShell,
                           .hostedByShell = hosted};
  switch (chooseDisplay(offer)) {
    case DisplayChoice::xwayland:
      (void)g_setenv("GDK_BACKEND", "x11", TRUE);
      return false;
    case DisplayChoice::waylandShellHosted:
      (void)g_setenv("GDK_BACKEND", "wayland", TRUE);
      return true;
    case DisplayChoice::asGtkChooses:
    case DisplayChoice::waylandLayerShell:
    case DisplayChoice::waylandWindow:
      return false;
  }
  return false;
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
  const mossgate::Result<Options> parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::fprintf(stderr, "mossgate-widget: %s\n%s", parsed.problem().c_str(), usage());
    return exitStatusFor(parsed.failure());
  }
  if (parsed.value().help) {
    std::fputs(usage(), stdout);
    return 0;
  }
  if (parsed.value().autostart) {
    const mossgate::Status done = autostart(parsed.value().yes);
    if (done.ok()) return 0;
    if (!done.problem().empty()) std::fprintf(stderr, "mossgate-widget: %s\n", done.problem().c_str());
    return exitStatusFor(done.failure());
  }
  const bool shellHosted = chooseDisplayBackend();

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

  Program program{.window = nullptr, .shellHosted = shellHosted};
  GtkApplication* application = gtk_application_new(kApplicationId, flags);
  g_signal_connect(application, "command-line", G_CALLBACK(onCommandLine), &program);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  program.window.reset();
  g_object_unref(application);
  return status;
}
