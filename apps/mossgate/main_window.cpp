#include "apps/mossgate/main_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "companion/disk_space.h"
#include "companion/helper_client.h"
#include "companion/running_programs.h"
#include "apps/mossgate/accessible_names.h"
#include "apps/mossgate/exclusions.h"
#include "apps/mossgate/history_window.h"
#include "apps/mossgate/inside_window.h"
#include "apps/mossgate/main_thread.h"
#include "apps/mossgate/number_text.h"
#include "apps/mossgate/preferences_window.h"
#include "apps/mossgate/row_list.h"
#include "apps/mossgate/row_text.h"
#include "apps/mossgate/settings_file.h"
#include "tools/mossgatectl/companion_session.h"
#include "widget/format/figure_format.h"
#include "localization/localized_label.h"

namespace mossgateapp {
namespace {

using mossgate::localizedLabel;
using mossgatectl::tableBytes;

constexpr guint kProgressIntervalMs = 100;
constexpr guint kHelperWatchSeconds = 2;  // how often a missing helper is looked for
constexpr const char* kSelection = "selection";  // companion.conf's group for the window's choices
constexpr guint kHeartbeatIntervalMs = 5;
constexpr int kConfirmationListHeight = 280;  // pixels, past which the list scrolls

GtkWidget* plainLabel(const std::string& text, const char* cssClass = nullptr) {
  GtkWidget* widget = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(widget), 0);
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  if (cssClass != nullptr) gtk_widget_add_css_class(widget, cssClass);
  return widget;
}

// The confirmation's list of every line, scrolling past a few dozen, with
// what cannot come back first under a warning of its own.
GtkWidget* confirmationList(const std::vector<std::string>& lost, const std::vector<std::string>& rest,
                            const std::vector<std::string>& unseen) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  const auto addLines = [box](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    GtkWidget* label = plainLabel(text);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_append(GTK_BOX(box), label);
  };
  if (!lost.empty()) {
    gtk_box_append(GTK_BOX(box), plainLabel(localizedLabel("These cannot be brought back:"), "warning"));
    addLines(lost);
  }
  if (!rest.empty()) {
    if (!lost.empty()) gtk_box_append(GTK_BOX(box), plainLabel(localizedLabel("And these:"), "heading"));
    addLines(rest);
  }
  if (!unseen.empty()) {
    gtk_box_append(GTK_BOX(box),
                   plainLabel(localizedLabel("Not readable, so not counted; they go with whatever they hold:"), "warning"));
    addLines(unseen);
  }
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kConfirmationListHeight);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), box);
  return scroller;
}

}  // namespace

MainWindow::MainWindow(AdwApplication* application, std::optional<std::string> stateFile)
    : stateFile_(std::move(stateFile)) {
  if (stateFile_) stateWriter_ = std::make_unique<StateFileWriter>(*stateFile_);
  restoreUnticked();
  build(application);
  changed();
}

MainWindow::~MainWindow() {
  // Windows over this one go with it: they report to nothing from here on.
  if (preferences_ != nullptr) g_signal_handler_disconnect(preferences_, preferencesClosed_);
  if (inside_ != nullptr) g_signal_handler_disconnect(inside_, insideClosed_);
  if (!closed_) gtk_window_destroy(GTK_WINDOW(window_));
  // The worker is joined here, before anything it reports to is gone; what
  // it still hands over is never run, since the main loop has ended.
}

void MainWindow::build(AdwApplication* application) {
  window_ = ADW_APPLICATION_WINDOW(adw_application_window_new(GTK_APPLICATION(application)));
  gtk_window_set_title(GTK_WINDOW(window_), localizedLabel("Mossgate").c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 760, 680);
  g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);
  g_signal_connect(window_, "notify::focus-widget", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self->window_));
                     self->state_.focus = focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "";
                     self->state_.focusedRow = RowList::rowIdOf(focus);
                     self->state_.focusMoves += 1;
                     self->changed();
                   }),
                   this);
  // Whatever a worker still hands over after this finds the window gone.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     self->closed_ = true;
                     if (self->progressSource_ != 0) g_source_remove(self->progressSource_);
                     if (self->heartbeatSource_ != 0) g_source_remove(self->heartbeatSource_);
                     if (self->helperWatchSource_ != 0) g_source_remove(self->helperWatchSource_);
                     if (self->preferences_ != nullptr) g_signal_handler_disconnect(self->preferences_, self->preferencesClosed_);
                     self->preferences_ = nullptr;
                     self->heartbeatSource_ = 0;
                     self->helperWatchSource_ = 0;
                     self->progressSource_ = 0;
                   }),
                   this);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), buildHeaderBar());
  gtk_box_append(GTK_BOX(content), buildBanner());

  GtkWidget* search = gtk_search_entry_new();
  searchEntry_ = search;
  setAccessibleLabel(search, localizedLabel("Search the list"));
  g_signal_connect(search, "search-changed", G_CALLBACK(onSearchChanged), this);
  searchBar_ = gtk_search_bar_new();
  gtk_search_bar_set_child(GTK_SEARCH_BAR(searchBar_), search);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(searchBar_), GTK_EDITABLE(search));
  gtk_search_bar_set_key_capture_widget(GTK_SEARCH_BAR(searchBar_), GTK_WIDGET(window_));
  gtk_box_append(GTK_BOX(content), searchBar_);
  g_object_bind_property(searchButton_, "active", searchBar_, "search-mode-enabled",
                         static_cast<GBindingFlags>(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));

  progressBar_ = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progressBar_), TRUE);
  gtk_widget_add_css_class(progressBar_, "osd");
  gtk_widget_set_visible(progressBar_, FALSE);
  gtk_box_append(GTK_BOX(content), progressBar_);

  stack_ = gtk_stack_new();
  gtk_widget_set_vexpand(stack_, TRUE);
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);

  GtkWidget* empty = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(empty), "app.Mossgate");
  adw_status_page_set_title(ADW_STATUS_PAGE(empty), localizedLabel("See what you can reclaim").c_str());
  adw_status_page_set_description(
      ADW_STATUS_PAGE(empty),
      localizedLabel("Mossgate measures the caches, build output, toolchains and trash in your home, and the build folders of "
            "your projects.")
          .c_str());
  GtkWidget* scanNow = mnemonicButton(localizedLabel("_Scan Now"));
  gtk_widget_set_halign(scanNow, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(scanNow, "pill");
  gtk_widget_add_css_class(scanNow, "suggested-action");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(scanNow), "app.scan");
  adw_status_page_set_child(ADW_STATUS_PAGE(empty), scanNow);
  gtk_stack_add_named(GTK_STACK(stack_), empty, "empty");

  list_ = std::make_unique<RowList>(RowList::Callbacks{
      .toggled =
          [this](const std::string& id, bool selected) {
            chosen_[id] = selected;
            keepUnticked();
            state_.rows = list_->shown();
            updateSummary();
            changed();
          },
      .shownChanged = [this] { rowsShown(); }});
  GtkWidget* listPage = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(listPage), list_->widget());
  nothing_ = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(nothing_), "emblem-ok-symbolic");
  gtk_widget_set_vexpand(nothing_, TRUE);
  gtk_widget_set_visible(nothing_, FALSE);
  gtk_box_append(GTK_BOX(listPage), nothing_);
  gtk_stack_add_named(GTK_STACK(stack_), listPage, "list");

  GtkWidget* cleaning = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(cleaning), "user-trash-symbolic");
  adw_status_page_set_title(ADW_STATUS_PAGE(cleaning), localizedLabel("Cleaning…").c_str());
  adw_status_page_set_description(ADW_STATUS_PAGE(cleaning),
                                  localizedLabel("What the helper removes, it removes as root; the rest goes as you.").c_str());
  spinner_ = gtk_spinner_new();
  gtk_widget_set_size_request(spinner_, 32, 32);
  adw_status_page_set_child(ADW_STATUS_PAGE(cleaning), spinner_);
  gtk_stack_add_named(GTK_STACK(stack_), cleaning, "cleaning");

  donePage_ = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(donePage_), "emblem-ok-symbolic");
  GtkWidget* doneBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  failures_ = adw_preferences_group_new();
  gtk_box_append(GTK_BOX(doneBox), failures_);
  GtkWidget* back = mnemonicButton(localizedLabel("_Show the List"));
  gtk_widget_set_halign(back, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(back, "pill");
  g_signal_connect_swapped(back, "clicked", G_CALLBACK(+[](MainWindow* self) { self->setPhase(Phase::results); }),
                           this);
  gtk_box_append(GTK_BOX(doneBox), back);
  GtkWidget* doneClamp = adw_clamp_new();
  adw_clamp_set_child(ADW_CLAMP(doneClamp), doneBox);
  adw_status_page_set_child(ADW_STATUS_PAGE(donePage_), doneClamp);
  GtkWidget* doneScroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(doneScroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(doneScroller), donePage_);
  gtk_stack_add_named(GTK_STACK(stack_), doneScroller, "done");
  gtk_box_append(GTK_BOX(content), stack_);

  // The selection's summary and the one button that acts on it, at the bottom.
  GtkWidget* actionBar = gtk_action_bar_new();
  summary_ = gtk_label_new("");
  gtk_action_bar_pack_start(GTK_ACTION_BAR(actionBar), summary_);
  disk_ = gtk_label_new("");
  gtk_widget_add_css_class(disk_, "dim-label");
  gtk_action_bar_pack_start(GTK_ACTION_BAR(actionBar), disk_);
  cleanButton_ = mnemonicButton(localizedLabel("_Clean…"));
  gtk_widget_add_css_class(cleanButton_, "destructive-action");
  gtk_widget_set_tooltip_text(cleanButton_, localizedLabel("Clean what is selected").c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(cleanButton_), "app.clean");
  gtk_action_bar_pack_end(GTK_ACTION_BAR(actionBar), cleanButton_);
  gtk_box_append(GTK_BOX(content), actionBar);

  adw_application_window_set_content(window_, content);
  setPhase(Phase::empty);
}

GtkWidget* MainWindow::buildHeaderBar() {
  GtkWidget* header = adw_header_bar_new();
  title_ = adw_window_title_new(localizedLabel("Mossgate").c_str(), "");
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), title_);

  scanButton_ = mnemonicButton(localizedLabel("_Scan"));
  gtk_widget_set_tooltip_text(scanButton_, localizedLabel("Measure what can be cleaned").c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(scanButton_), "app.scan");
  adw_header_bar_pack_start(ADW_HEADER_BAR(header), scanButton_);

  GMenu* menu = g_menu_new();
  GMenu* order = g_menu_new();
  g_menu_append(order, localizedLabel("Sort by Size").c_str(), "app.sort::size");
  g_menu_append(order, localizedLabel("Sort by Age").c_str(), "app.sort::age");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(order));
  GMenu* windows = g_menu_new();
  g_menu_append(windows, localizedLabel("History").c_str(), "app.history");
  g_menu_append(windows, localizedLabel("Preferences").c_str(), "app.preferences");
  g_menu_append(windows, localizedLabel("About Mossgate").c_str(), "app.about");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(windows));
  GtkWidget* menuButton = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menuButton), "open-menu-symbolic");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menuButton), G_MENU_MODEL(menu));
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(menuButton), TRUE);
  gtk_widget_set_tooltip_text(menuButton, localizedLabel("Main Menu").c_str());
  setAccessibleLabel(menuButton, localizedLabel("Main Menu"));
  g_object_unref(order);
  g_object_unref(windows);
  g_object_unref(menu);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), menuButton);

  GtkWidget* searchButton = gtk_toggle_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(searchButton), "system-search-symbolic");
  gtk_widget_set_tooltip_text(searchButton, localizedLabel("Search").c_str());
  setAccessibleLabel(searchButton, localizedLabel("Search"));
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), searchButton);
  searchButton_ = searchButton;
  return header;
}

// libadwaita 1.2 has no AdwBanner yet: an info bar with one button does its job.
GtkWidget* MainWindow::buildBanner() {
  banner_ = gtk_revealer_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(box, "toolbar");
  gtk_widget_add_css_class(box, "mossgate-banner");
  bannerText_ = plainLabel("");
  gtk_widget_set_hexpand(bannerText_, TRUE);
  gtk_label_set_selectable(GTK_LABEL(bannerText_), TRUE);
  bannerRetry_ = mnemonicButton(localizedLabel("_Try Again"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(bannerRetry_), "app.retry");
  gtk_widget_set_valign(bannerRetry_, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), bannerText_);
  gtk_box_append(GTK_BOX(box), bannerRetry_);
  gtk_revealer_set_child(GTK_REVEALER(banner_), box);
  gtk_revealer_set_reveal_child(GTK_REVEALER(banner_), FALSE);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, ".mossgate-banner { background: alpha(@accent_bg_color, 0.2); padding: 6px 12px; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return banner_;
}

void MainWindow::present() {
  if (closed_) return;
  gtk_window_present(GTK_WINDOW(window_));
  if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_)); renderer != nullptr) {
    state_.renderer = G_OBJECT_TYPE_NAME(renderer);
    changed();
  }
}

void MainWindow::setSearch(const std::string& text) {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(searchBar_), TRUE);
  gtk_editable_set_text(GTK_EDITABLE(searchEntry_), text.c_str());
}

void MainWindow::toggleSearch() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(searchBar_), !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(searchBar_)));
}

void MainWindow::setPhase(Phase phase) {
  state_.phase = phase;
  const char* page = "list";
  if (phase == Phase::empty) page = "empty";
  if (phase == Phase::cleaning) page = "cleaning";
  if (phase == Phase::done) page = "done";
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), page);
  gtk_widget_set_sensitive(scanButton_, !working());
  // A spinning spinner asks for a frame at every refresh even on a page
  // that is not shown, which kept an idle window drawing.
  gtk_spinner_set_spinning(GTK_SPINNER(spinner_), phase == Phase::cleaning);
  list_->setSwitchesEnabled(listReady());
  GAction* lookInside =
      g_action_map_lookup_action(G_ACTION_MAP(gtk_window_get_application(GTK_WINDOW(window_))), "look-inside");
  if (lookInside != nullptr) g_simple_action_set_enabled(G_SIMPLE_ACTION(lookInside), listReady());
  if (working()) {
    startProgress();
  } else {
    stopProgress();
  }
  updateSummary();
  changed();
}

void MainWindow::changed() {
  if (stateWriter_) stateWriter_->write(state_);
}

void MainWindow::startProgress() {
  gtk_widget_set_visible(progressBar_, TRUE);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progressBar_), "");
  if (progressSource_ == 0) progressSource_ = g_timeout_add(kProgressIntervalMs, onProgressTick, this);
}

void MainWindow::stopProgress() {
  gtk_widget_set_visible(progressBar_, FALSE);
  // Out of pulsing: a hidden bar that pulsed last keeps its animation's
  // tick callback, and with it the frame clock, running.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), 0);
  if (progressSource_ != 0) g_source_remove(progressSource_);
  progressSource_ = 0;
}

// The scan's counters, sampled: the workers only add to them and never wait for the window.
gboolean MainWindow::onProgressTick(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(self->progressBar_));
  if (self->state_.phase == Phase::scanning && self->progress_) {
    const auto items = self->progress_->items.load(std::memory_order_relaxed);
    const auto bytes = self->progress_->bytes.load(std::memory_order_relaxed);
    const auto folders = self->progress_->projectFoldersSearched.load(std::memory_order_relaxed);
    std::string text = items > 0 ? localizedLabel("%@ measured", tableBytes(bytes)) + " · " + countText(items)
                                 : localizedLabel("%@ folders searched for projects", numberText(folders));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(self->progressBar_), text.c_str());
    self->state_.scannedItems = items;
    self->state_.scannedBytes = bytes;
  } else {
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(self->progressBar_), localizedLabel("Cleaning…").c_str());
  }
  return G_SOURCE_CONTINUE;
}

// Only for --dump-state: a heartbeat that notes how late the main loop runs
// it, and a tick callback that keeps the frame clock going and counts its
// frames. Neither runs otherwise, so an idle window stays idle.
void MainWindow::startWatchingResponsiveness() {
  if (!stateFile_) return;
  state_.longestStallMs = 0;
  state_.framesWhileScanning = 0;
  lastHeartbeat_ = g_get_monotonic_time();
  if (heartbeatSource_ == 0) heartbeatSource_ = g_timeout_add(kHeartbeatIntervalMs, onHeartbeat, this);
  if (frameCounter_ == 0) {
    frameCounter_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(window_),
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          static_cast<MainWindow*>(data)->state_.framesWhileScanning += 1;
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
  }
}

void MainWindow::stopWatchingResponsiveness() {
  if (heartbeatSource_ != 0) g_source_remove(heartbeatSource_);
  if (frameCounter_ != 0 && !closed_) gtk_widget_remove_tick_callback(GTK_WIDGET(window_), frameCounter_);
  heartbeatSource_ = 0;
  frameCounter_ = 0;
}

gboolean MainWindow::onHeartbeat(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const std::int64_t now = g_get_monotonic_time();
  const double late = static_cast<double>(now - self->lastHeartbeat_) / 1000.0 - kHeartbeatIntervalMs;
  self->state_.longestStallMs = std::max(self->state_.longestStallMs, late);
  self->lastHeartbeat_ = now;
  return G_SOURCE_CONTINUE;
}

void MainWindow::scan() { startScan(false); }

void MainWindow::quickClean() {
  present();
  if (state_.phase == Phase::cleaning) return;  // one clean at a time; the running one reports
  startScan(true);
}

void MainWindow::startScan(bool quickCleanNext) {
  if (working()) return;
  auto context = loadCompanionContext();
  if (!context.ok()) {
    showProblem(localizedLabel("Cannot scan: %@", context.problem()));
    return;
  }
  context_ = context.value();
  answerConfirmation("cancel");
  list_->clear();
  scan_.reset();
  progress_ = std::make_shared<mossgate::companion::ScanProgress>();
  state_.scanStartedAt = g_get_monotonic_time();
  state_.firstRowShownAt = 0;
  state_.scanShownAt = 0;
  startWatchingResponsiveness();
  setPhase(Phase::scanning);
  if (worker_.joinable()) worker_.join();  // the last job has reported; its thread is ending
  worker_ = std::jthread([this, context = *context_, progress = progress_, quickCleanNext] {
    auto outcome = scanAndStoreSnapshot(
        context, *progress,
        [this](const mossgate::companion::TargetUsage& usage) {
          if (!usage.present || usage.target->scope == mossgate::companion::TargetScope::projectDiscovery) return;
          runOnMainThread([this, row = rowOf(usage)]() mutable { onRowMeasured(std::move(row)); });
        },
        [this, home = context.home](const mossgate::companion::ProjectUsage& project) {
          runOnMainThread([this, row = rowOf(project, home)]() mutable { onRowMeasured(std::move(row)); });
        });
    runOnMainThread([this, outcome = std::move(outcome), quickCleanNext]() mutable {
      onScanned(std::move(outcome), quickCleanNext);
    });
  });
}

void MainWindow::onRowMeasured(ReclaimableRow row) {
  if (closed_ || state_.phase != Phase::scanning) return;
  list_->deliver({withChoice(std::move(row))});
}

void MainWindow::onScanned(ScanOutcome outcome, bool quickCleanNext) {
  if (closed_) return;
  scan_ = std::move(outcome.scan);
  showDisk(mossgate::companion::diskSpaceOf(context_->home), std::nullopt);
  if (!outcome.snapshotStored.ok()) {
    showProblem(localizedLabel("The widget was not updated: %@", outcome.snapshotStored.problem()));
  }
  // The settled figures replace the provisional ones; the scan is shown
  // once the last of them is in place.
  list_->replace(settledRows(), [this, quickCleanNext] {
    state_.scanShownAt = g_get_monotonic_time();
    stopWatchingResponsiveness();
    showResults(Phase::results);
    if (std::exchange(rescanWhenDone_, false)) {
      scan();
      return;
    }
    if (!quickCleanNext) return;
    std::vector<std::string> ids;
    for (const auto& usage : scan_->targets) {
      if (usage.present && usage.quickClean && !usage.items.empty()) ids.emplace_back(usage.target->id);
    }
    askToCleanIds(std::move(ids), localizedLabel("Quick Clean?"));
  });
}

ReclaimableRow MainWindow::withChoice(ReclaimableRow row) const {
  if (const auto choice = chosen_.find(row.id); choice != chosen_.end()) row.selected = choice->second;
  return row;
}

std::vector<ReclaimableRow> MainWindow::settledRows() const {
  std::vector<ReclaimableRow> rows = rowsOf(*scan_, context_->home);
  for (ReclaimableRow& row : rows) row = withChoice(std::move(row));
  return rows;
}

// The rows, banner and result are in place before the phase changes, so
// that whoever reads the new phase reads everything that belongs to it.
void MainWindow::showResults(Phase phase) {
  state_.phase = phase;
  rowsShown();
  setPhase(phase);
}

void MainWindow::rowsShown() {
  state_.rows = list_->shown();
  const bool nothing = state_.rows.empty() && state_.phase == Phase::results;
  if (nothing) {
    adw_status_page_set_title(ADW_STATUS_PAGE(nothing_), (search_.empty() ? localizedLabel("Nothing to clean")
                                                                          : localizedLabel("No row matches the search"))
                                                             .c_str());
  }
  gtk_widget_set_visible(nothing_, nothing);
  gtk_widget_set_visible(list_->widget(), !nothing);
  if (state_.firstRowShownAt == 0 && !state_.rows.empty() && state_.scanStartedAt != 0) {
    state_.firstRowShownAt = g_get_monotonic_time();
  }
  updateSummary();
  changed();
}

// Unticked rows stay unticked across scans and starts: companion.conf keeps
// them. A row ticked against its default is ticked for this run only, as a
// toolchain ticked once should not be cleaned again unasked.
void MainWindow::keepUnticked() {
  std::vector<std::string> unticked;
  for (const auto& [id, selected] : chosen_) {
    if (!selected) unticked.push_back(id);
  }
  if (const auto kept = saveSettingList(kSelection, "unticked", unticked); !kept.ok()) {
    showProblem(localizedLabel("Your choice is not kept for the next start: %@", kept.problem()));
  }
}

void MainWindow::restoreUnticked() {
  for (const std::string& id : settingList(kSelection, "unticked").value_or(std::vector<std::string>{})) {
    chosen_.try_emplace(id, false);
  }
}

void MainWindow::setExcluded(const std::string& id, bool excluded) {
  if (const auto saved = mossgateapp::setExcluded(id, excluded); !saved.ok()) {
    showProblem(saved.problem());
    return;
  }
  // A scan reads the settings again; one under way read them before.
  if (working()) {
    rescanWhenDone_ = true;
  } else if (state_.phase != Phase::empty) {
    scan();
  }
}

void MainWindow::setSelected(const std::string& id, bool selected) {
  if (!listReady()) return;
  list_->setSelected(id, selected);
}

void MainWindow::onSearchChanged(GtkSearchEntry* entry, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->search_ = gtk_editable_get_text(GTK_EDITABLE(entry));
  self->list_->setSearch(self->search_);
}

void MainWindow::setOrder(RowOrder order) { list_->setOrder(order); }

// The home's free and total space in the footer; after a clean, with the
// free space before it.
void MainWindow::showDisk(const std::optional<mossgate::companion::DiskSpace>& disk,
                          std::optional<std::int64_t> availableBefore) {
  state_.diskAvailable = disk ? std::optional(disk->availableBytes) : std::nullopt;
  state_.diskTotal = disk ? std::optional(disk->totalBytes) : std::nullopt;
  state_.diskAvailableBefore = availableBefore;
  const std::string text = disk ? localizedLabel("Home disk: %@ free", tableBytes(disk->availableBytes)) + " · " +
                                      localizedLabel("%@ in all", tableBytes(disk->totalBytes))
                                : "";
  gtk_label_set_text(GTK_LABEL(disk_), text.c_str());
  changed();
}

// Of the whole selection, whatever the search shows, and saying how much of
// it the search hides: a clean takes every selected row.
void MainWindow::updateSummary() {
  std::int64_t bytes = 0;
  std::vector<std::string> ids;
  size_t hidden = 0;
  for (const ReclaimableRow& row : list_->rows()) {
    if (!row.selected) continue;
    bytes += row.bytes;
    ids.push_back(row.id);
    if (std::ranges::find(state_.rows, row.id, &ReclaimableRow::id) == state_.rows.end()) hidden += 1;
  }
  // Rows may share hard-linked files: the settled scan knows what their items free together.
  if (scan_) bytes = scan_->bytesFreedBy(itemsToClean(*scan_, ids));
  const size_t count = ids.size();
  std::string text;
  if (listReady()) {
    text = count == 0 ? localizedLabel("Nothing selected") : localizedLabel("Selected: %@", tableBytes(bytes));
    if (hidden == 1) text += " — " + localizedLabel("1 selected row hidden by the filter");
    if (hidden > 1) text += " — " + localizedLabel("%@ selected rows hidden by the filter", numberText(hidden));
  }
  state_.selectedBytes = count == 0 ? 0 : bytes;
  state_.hiddenSelected = hidden;
  state_.summary = text;
  gtk_label_set_text(GTK_LABEL(summary_), text.c_str());
  GAction* clean =
      g_action_map_lookup_action(G_ACTION_MAP(gtk_window_get_application(GTK_WINDOW(window_))), "clean");
  if (clean != nullptr) g_simple_action_set_enabled(G_SIMPLE_ACTION(clean), listReady() && count > 0);
}

void MainWindow::askToClean() {
  if (!listReady()) return;
  std::vector<std::string> ids;
  for (const ReclaimableRow& row : state_.rows) {
    if (row.selected) ids.push_back(row.id);
  }
  // Rows hidden by the search stay chosen: the confirmation lists them too.
  for (const ReclaimableRow& row : list_->rows()) {
    if (row.selected && std::ranges::find(ids, row.id) == ids.end()) ids.push_back(row.id);
  }
  askToCleanIds(std::move(ids), localizedLabel("Clean the Selection?"));
}

void MainWindow::askToCleanIds(std::vector<std::string> ids, const std::string& heading) {
  if (!scan_) return;
  if (ids.empty()) {
    showProblem(localizedLabel("Nothing to clean"));
    return;
  }
  // Every row, what cannot come back first; a project names the folders that go.
  const std::int64_t bytes = scan_->bytesFreedBy(itemsToClean(*scan_, ids));
  std::vector<std::string> lost;
  std::vector<std::string> rest;
  std::vector<std::string> unseen;
  for (const std::string& id : ids) {
    const ReclaimableRow* row = list_->row(id);
    if (row == nullptr) continue;
    for (const std::string& folder : row->unreadable) unseen.push_back(mossgatectl::displayPath(context_->home, folder));
    std::string line = row->title;
    const auto project = std::ranges::find(scan_->projects, id, &mossgate::companion::ProjectUsage::path);
    if (project != scan_->projects.end()) line += ": " + mossgatectl::buildFolderNames(*project);
    line += " — " + tableBytes(row->bytes);
    (row->group == RowGroup::trash || row->group == RowGroup::toolchains ? lost : rest).push_back(std::move(line));
  }
  std::string body = localizedLabel(
      "%@ will be removed. Caches and build output come back when tools need them; toolchains and trash do not.",
      tableBytes(bytes));
  const auto running =
      mossgate::companion::programsOwning(mossgate::companion::runningPrograms(::getuid()), ids);
  state_.confirmingRunning.clear();
  for (const auto& program : running) {
    body += "\n\n" + localizedLabel("%@ is running: cleaning its cache now may upset it.", std::string(program.name));
    state_.confirmingRunning.emplace_back(program.name);
  }
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(window_), heading.c_str(), body.c_str());
  adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), confirmationList(lost, rest, unseen));
  state_.confirmingUnreadable = unseen;
  state_.confirmingLines = lost;
  state_.confirmingLines.insert(state_.confirmingLines.end(), rest.begin(), rest.end());
  state_.confirmingLost = lost.size();
  state_.confirmingBytes = bytes;
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "cancel", localizedLabel("_Cancel").c_str());
  if (!running.empty()) {
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "skip-running",
                                    localizedLabel("Clean _Without Their Caches").c_str());
  }
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "clean", localizedLabel("C_lean").c_str());
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "clean", ADW_RESPONSE_DESTRUCTIVE);
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  g_signal_connect(dialog, "response", G_CALLBACK(onConfirmResponse), this);
  confirmation_ = Confirmation{ADW_MESSAGE_DIALOG(dialog), ids};
  state_.confirming = std::move(ids);
  nameBuiltInControls(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  changed();
}

// A response given by code does not close the dialog as a click does.
void MainWindow::answerConfirmation(const char* response) {
  if (!confirmation_) return;
  AdwMessageDialog* dialog = confirmation_->dialog;
  adw_message_dialog_response(dialog, response);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void MainWindow::confirmClean() { answerConfirmation("clean"); }
void MainWindow::confirmCleanSkippingRunning() { answerConfirmation("skip-running"); }

void MainWindow::onConfirmResponse(AdwMessageDialog*, const char* response, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (!self->confirmation_) return;
  std::vector<std::string> ids = std::move(self->confirmation_->ids);
  self->confirmation_.reset();
  self->state_.confirming.clear();
  self->state_.confirmingLines.clear();
  self->state_.confirmingLost = 0;
  self->state_.confirmingBytes = 0;
  self->state_.confirmingUnreadable.clear();
  self->state_.confirmingRunning.clear();
  if (std::string_view(response) == "skip-running") {
    const auto running = mossgate::companion::programsOwning(mossgate::companion::runningPrograms(::getuid()), ids);
    std::erase_if(ids, [&running](const std::string& id) {
      return std::ranges::any_of(running, [&id](const auto& program) { return mossgate::companion::owns(program, id); });
    });
    if (!ids.empty()) self->startClean(std::move(ids));
  } else if (std::string_view(response) == "clean") {
    self->startClean(std::move(ids));
  } else {
    self->changed();
  }
}

void MainWindow::startClean(std::vector<std::string> ids) {
  if (working() || !scan_ || !context_) return;
  lastCleanIds_ = ids;
  showBanner(HelperBanner::none, "");
  setPhase(Phase::cleaning);
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this, context = *context_, scan = *scan_, ids = std::move(ids)] {
    auto outcome = cleanChosen(context, scan, ids);
    runOnMainThread([this, outcome = std::move(outcome)]() mutable { onCleaned(std::move(outcome)); });
  });
}

void MainWindow::onCleaned(CleanOutcome outcome) {
  if (closed_) return;
  const auto& result = outcome.result;
  const mossgate::Status& helperAsked = result.helper.asked;  // or why the helper could not be asked
  state_.freedBytes = result.freedBytes;
  state_.failures.clear();
  state_.failures = result.failures;
  state_.failures.insert(state_.failures.end(), result.unreached.begin(), result.unreached.end());
  for (const auto& path : result.helper.rejected) {
    state_.failures.push_back({path, localizedLabel("The helper refused to remove it.")});
  }
  scan_ = std::move(outcome.rescan);
  // What was ticked is gone or empty now; what was unticked stays so.
  std::erase_if(chosen_, [](const auto& choice) { return choice.second; });

  adw_status_page_set_title(ADW_STATUS_PAGE(donePage_), localizedLabel("Freed %@", tableBytes(result.freedBytes)).c_str());
  std::string description = result.success() && helperAsked.ok()
                                ? localizedLabel("Everything selected was removed.")
                                : localizedLabel("Some items were not removed.");
  for (const auto& line : result.helper.messageLines) description += "\n" + line;
  const auto diskAfter = mossgate::companion::diskSpaceOf(context_->home);
  if (state_.diskAvailable && diskAfter) {
    description += "\n" + localizedLabel("The home's disk now has %@ free", tableBytes(diskAfter->availableBytes)) +
                   " " + localizedLabel("(%@ before)", tableBytes(*state_.diskAvailable));
  }
  showDisk(diskAfter, state_.diskAvailable);
  adw_status_page_set_description(ADW_STATUS_PAGE(donePage_), description.c_str());
  const bool complete = state_.failures.empty() && result.success() && helperAsked.ok();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(donePage_), complete ? "emblem-ok-symbolic" : "dialog-warning-symbolic");
  state_.cleanComplete = complete;
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(failures_),
                                  state_.failures.empty() ? "" : localizedLabel("Not removed").c_str());
  // A fresh group: AdwPreferencesGroup has no call that empties it in 1.2.
  GtkWidget* parent = gtk_widget_get_parent(failures_);
  GtkWidget* fresh = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(fresh),
                                  state_.failures.empty() ? "" : localizedLabel("Not removed").c_str());
  gtk_box_insert_child_after(GTK_BOX(parent), fresh, failures_);
  gtk_box_remove(GTK_BOX(parent), failures_);
  failures_ = fresh;
  for (const CleanFailure& failure : state_.failures) {
    GtkWidget* entry = adw_action_row_new();
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(entry), FALSE);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(entry), failure.path.c_str());
    adw_action_row_set_subtitle(ADW_ACTION_ROW(entry), failure.reason.c_str());
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(failures_), entry);
  }
  gtk_widget_set_visible(failures_, !state_.failures.empty());

  using Kind = mossgate::Problem::Kind;
  if (!helperAsked.ok() && helperAsked.kind() == Kind::helperBusy) {
    showBanner(HelperBanner::busy, localizedLabel("The helper is busy with another clean. Try again in a moment."));
  } else if (!helperAsked.ok() && helperAsked.kind() == Kind::helperUnreachable) {
    showBanner(HelperBanner::missing,
               localizedLabel("The cleaning helper is not running. Install the mossgate package, or start it with: sudo "
                     "systemctl start app.Mossgate.Helper.socket"));
  } else if (!helperAsked.ok()) {
    showBanner(HelperBanner::refused, mossgate::companion::helperErrorText(helperAsked.failure()));
  } else if (!outcome.historyRecorded.ok()) {
    showProblem(localizedLabel("This clean is not in the history: %@", outcome.historyRecorded.problem()));
  } else if (!outcome.snapshotStored.ok()) {
    showProblem(localizedLabel("The widget was not updated: %@", outcome.snapshotStored.problem()));
  }
  list_->replace(settledRows(), [this] {
    showResults(Phase::done);
    if (history_) history_->reload();
    if (std::exchange(rescanWhenDone_, false)) scan();
    if (closeWhenDone_) gtk_window_destroy(GTK_WINDOW(window_));
  });
}

void MainWindow::retry() {
  if (working() || lastCleanIds_.empty()) return;
  showBanner(HelperBanner::none, "");
  startClean(lastCleanIds_);
}

void MainWindow::showBanner(HelperBanner banner, const std::string& text) {
  state_.banner = banner;
  // A missing helper may be started at any time: the banner goes once it answers.
  if (banner == HelperBanner::missing && helperWatchSource_ == 0) {
    helperWatchSource_ = g_timeout_add_seconds(kHelperWatchSeconds, onHelperWatch, this);
  }
  state_.bannerText = banner != HelperBanner::none ? text : "";
  gtk_label_set_text(GTK_LABEL(bannerText_), text.c_str());
  gtk_widget_set_visible(bannerRetry_, banner == HelperBanner::busy);
  gtk_revealer_set_reveal_child(GTK_REVEALER(banner_), banner != HelperBanner::none);
  changed();
}

gboolean MainWindow::onHelperWatch(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->state_.banner == HelperBanner::missing && !mossgate::companion::helperReachable()) return G_SOURCE_CONTINUE;
  self->helperWatchSource_ = 0;
  if (self->state_.banner == HelperBanner::missing) self->showBanner(HelperBanner::none, "");
  return G_SOURCE_REMOVE;
}

// A problem that needs no answer, in the banner's place, without a button.
void MainWindow::showProblem(const std::string& text) {
  state_.bannerText = text;
  gtk_label_set_text(GTK_LABEL(bannerText_), text.c_str());
  gtk_widget_set_visible(bannerRetry_, FALSE);
  gtk_revealer_set_reveal_child(GTK_REVEALER(banner_), TRUE);
  changed();
}

void MainWindow::lookInside(const std::string& id) {
  const ReclaimableRow* row = list_->row(id);
  if (!scan_ || !listReady() || row == nullptr) return;
  std::vector<mossgate::companion::InsidePart> parts;
  const auto project = std::ranges::find(scan_->projects, id, &mossgate::companion::ProjectUsage::path);
  if (project != scan_->projects.end()) {
    parts = mossgate::companion::partsInside(project->buildFolders);
  } else {
    for (const auto& usage : scan_->targets) {
      if (usage.target->id == id) parts = mossgate::companion::partsInside(usage.items);
    }
  }
  const InsideView view = insideView(parts, context_->home, std::time(nullptr));
  if (inside_ != nullptr) gtk_window_destroy(GTK_WINDOW(inside_));
  inside_ = showInside(GTK_WINDOW(window_), row->title, view);
  state_.insideRow = id;
  state_.insideLines = view.lines;
  state_.insideMoreParts = view.moreParts;
  changed();
  insideClosed_ = g_signal_connect(inside_, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                                     auto* self = static_cast<MainWindow*>(data);
                                     if (self->inside_ != gone) return;
                                     self->inside_ = nullptr;
                                     self->state_.insideRow.clear();
                                     self->state_.insideLines.clear();
                                     self->state_.insideMoreParts = 0;
                                     self->changed();
                                   }),
                                   this);
}

void MainWindow::showHistory() {
  if (!history_) {
    history_ = std::make_unique<HistoryWindow>(GTK_WINDOW(window_), [this](int cleans) {
      state_.historyCleans = cleans;
      changed();
    });
  }
  history_->present();
}

void MainWindow::showPreferences() {
  const PreferencesShown shown = presentPreferences(GTK_WINDOW(window_), [this] {
    // New roots or a new stale age change what a scan finds.
    if (state_.phase != Phase::empty) scan();
  });
  GtkWindow* preferences = shown.window;
  state_.preferencesOpen = true;
  state_.preferencesQuickClean = shown.quickCleanTargets;
  changed();
  if (preferences_ != nullptr) g_signal_handler_disconnect(preferences_, preferencesClosed_);
  preferences_ = preferences;
  preferencesClosed_ = g_signal_connect(preferences, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                                          auto* self = static_cast<MainWindow*>(data);
                                          if (self->preferences_ != GTK_WINDOW(gone)) return;
                                          self->preferences_ = nullptr;
                                          self->state_.preferencesOpen = false;
                                          self->changed();
                                        }),
                                        this);
}

void MainWindow::showAbout() {
  GtkWidget* about = adw_about_window_new();
  gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(window_));
  adw_about_window_set_application_name(ADW_ABOUT_WINDOW(about), localizedLabel("Mossgate").c_str());
  adw_about_window_set_application_icon(ADW_ABOUT_WINDOW(about), "app.Mossgate");
  adw_about_window_set_version(ADW_ABOUT_WINDOW(about), MOSSGATE_VERSION);
  adw_about_window_set_comments(ADW_ABOUT_WINDOW(about),
                                localizedLabel("Reclaims the space that developer tools leave in your home.").c_str());
  adw_about_window_set_license_type(ADW_ABOUT_WINDOW(about), GTK_LICENSE_CUSTOM);
  gtk_window_present(GTK_WINDOW(about));
}

void MainWindow::close() {
  if (state_.phase != Phase::cleaning) {
    gtk_window_destroy(GTK_WINDOW(window_));
    return;
  }
  GtkWidget* dialog = adw_message_dialog_new(
      GTK_WINDOW(window_), localizedLabel("A Clean Is Running").c_str(),
      localizedLabel("Stopping halfway would leave items half removed. Mossgate can close once the clean is done.").c_str());
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "stay", localizedLabel("_Keep Open").c_str());
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", localizedLabel("Close When _Done").c_str());
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "stay");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "stay");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     if (std::string_view(response) != "close") return;
                     self->closeWhenDone_ = true;
                     gtk_widget_set_visible(GTK_WIDGET(self->window_), FALSE);
                   }),
                   this);
  nameBuiltInControls(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean MainWindow::onCloseRequest(GtkWindow*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->state_.phase != Phase::cleaning) return FALSE;
  self->close();
  return TRUE;  // the dialog decides
}

}  // namespace mossgateapp
