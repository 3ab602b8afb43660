// mossgate: the desktop app. One instance per session (application id
// app.Mossgate): a second start, or a mossgate: link, is handed to the one
// that runs. Every menu item and button is an application action, so the
// keyboard, the menu and the desktop reach the same code.

#include <adwaita.h>
#include <unistd.h>

#include <array>

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/mossgate/main_window.h"
#include "apps/mossgate/renderer_choice.h"
#include "localization/localized_label.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {
namespace {

constexpr const char* kApplicationId = "app.Mossgate";

struct Program {
  std::optional<std::string> stateFile;
  std::unique_ptr<MainWindow> window;
};

MainWindow& windowOf(Program* program, GApplication* application) {
  if (!program->window || program->window->closed()) {
    program->window = std::make_unique<MainWindow>(ADW_APPLICATION(application), program->stateFile);
  }
  return *program->window;
}

using mossgatectl::Link;

void onOpen(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  MainWindow& window = windowOf(program, application);
  window.present();
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    switch (mossgatectl::linkFor(uri)) {
      case Link::open:
        window.scan();
        break;
      case Link::quickClean:
        window.quickClean();
        break;
      case Link::unknown:
        g_printerr("mossgate: unknown link '%s': only mossgate://open and mossgate://quickclean are handled\n", uri);
        break;
    }
    g_free(uri);
  }
}

// The icon theme's folder beside the program: <bindir>/../share/icons, in the build tree and once installed.
void findOwnIcons() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return;
  std::string path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.rfind('/'));
  path += "/" MOSSGATE_DATADIR_FROM_BINDIR "/icons";
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()), path.c_str());
}

void onActivate(GApplication* application, gpointer data) { windowOf(static_cast<Program*>(data), application).present(); }

gint onLocalOptions(GApplication*, GVariantDict* options, gpointer data) {
  const gchar* file = nullptr;
  if (g_variant_dict_lookup(options, "dump-state", "^&ay", &file)) static_cast<Program*>(data)->stateFile = file;
  return -1;  // go on
}

template <void (MainWindow::*method)()>
void windowAction(GSimpleAction*, GVariant*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) (program->window.get()->*method)();
}

void onSelect(GSimpleAction*, GVariant* value, gpointer data) {
  auto* program = static_cast<Program*>(data);
  const gchar* id = nullptr;
  gboolean selected = FALSE;
  g_variant_get(value, "(&sb)", &id, &selected);
  if (program->window) program->window->setSelected(id, selected != FALSE);
}

void onSort(GSimpleAction* action, GVariant* value, gpointer data) {
  auto* program = static_cast<Program*>(data);
  g_simple_action_set_state(action, value);
  const std::string_view order = g_variant_get_string(value, nullptr);
  if (program->window) program->window->setOrder(order == "age" ? RowOrder::age : RowOrder::size);
}

void onSearch(GSimpleAction*, GVariant*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) program->window->toggleSearch();
}

void onFilter(GSimpleAction*, GVariant* value, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) program->window->setSearch(g_variant_get_string(value, nullptr));
}

template <bool excluded>
void onExclude(GSimpleAction*, GVariant* value, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) program->window->setExcluded(g_variant_get_string(value, nullptr), excluded);
}

void onLookInside(GSimpleAction*, GVariant* value, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) program->window->lookInside(g_variant_get_string(value, nullptr));
}

void onQuit(GSimpleAction*, GVariant*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->window) program->window->close();
}

void addActions(GApplication* application, Program* program) {
  const GActionEntry entries[] = {
      {"scan", windowAction<&MainWindow::scan>, nullptr, nullptr, nullptr, {}},
      {"clean", windowAction<&MainWindow::askToClean>, nullptr, nullptr, nullptr, {}},
      {"quick-clean", windowAction<&MainWindow::quickClean>, nullptr, nullptr, nullptr, {}},
      {"confirm-clean", windowAction<&MainWindow::confirmClean>, nullptr, nullptr, nullptr, {}},
      {"confirm-clean-skipping-running", windowAction<&MainWindow::confirmCleanSkippingRunning>, nullptr, nullptr,
       nullptr, {}},
      {"retry", windowAction<&MainWindow::retry>, nullptr, nullptr, nullptr, {}},
      {"history", windowAction<&MainWindow::showHistory>, nullptr, nullptr, nullptr, {}},
      {"preferences", windowAction<&MainWindow::showPreferences>, nullptr, nullptr, nullptr, {}},
      {"about", windowAction<&MainWindow::showAbout>, nullptr, nullptr, nullptr, {}},
      {"search", onSearch, nullptr, nullptr, nullptr, {}},
      {"filter", onFilter, "s", nullptr, nullptr, {}},
      {"exclude", onExclude<true>, "s", nullptr, nullptr, {}},
      {"include", onExclude<false>, "s", nullptr, nullptr, {}},
      {"select", onSelect, "(sb)", nullptr, nullptr, {}},
      {"look-inside", onLookInside, "s", nullptr, nullptr, {}},
      {"sort", onSort, "s", "'size'", nullptr, {}},
      {"quit", onQuit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries), program);
  const struct {
    const char* action;
    const char* keys[3];
  } accelerators[] = {
      {"app.scan", {"<Control>r", "F5", nullptr}},
      {"app.clean", {"<Control>Delete", nullptr, nullptr}},
      {"app.search", {"<Control>f", nullptr, nullptr}},
      {"app.history", {"<Control>h", nullptr, nullptr}},
      {"app.preferences", {"<Control>comma", nullptr, nullptr}},
      {"app.quit", {"<Control>q", "<Control>w", nullptr}},
  };
  for (const auto& accelerator : accelerators) {
    gtk_application_set_accels_for_action(GTK_APPLICATION(application), accelerator.action, accelerator.keys);
  }
}

}  // namespace
}  // namespace mossgateapp

int main(int argc, char** argv) {
  using namespace mossgateapp;
  (void)std::setlocale(LC_ALL, "");
  // The labels come from the "mossgate" catalogs beside the program.
  (void)mossgate::localizedLabel("Mossgate");
  Program program;
  AdwApplication* application = adw_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN);
  g_application_add_main_option(G_APPLICATION(application), "dump-state", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_FILENAME, "Write what the window shows to FILE as JSON, after every change",
                                "FILE");
  g_signal_connect(application, "handle-local-options", G_CALLBACK(onLocalOptions), &program);
  g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication* app, gpointer data) {
                     addActions(app, static_cast<Program*>(data));
                     (void)preferCairoOnSoftwareRasteriser(gdk_display_get_default());
                     findOwnIcons();
                     gtk_window_set_default_icon_name(kApplicationId);
                   }),
                   &program);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &program);
  g_signal_connect(application, "open", G_CALLBACK(onOpen), &program);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  program.window.reset();
  g_object_unref(application);
  return status;
}
