#include "apps/mossgate/row_list.h"

#include <adwaita.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "apps/mossgate/accessible_names.h"
#include "apps/mossgate/row_text.h"
#include "localization/localized_label.h"

namespace mossgateapp {
namespace {

using mossgate::localizedLabel;

// Work done per main-loop turn before the frame clock gets its turn: a few
// rows, far below a frame at 60 Hz.
constexpr gint64 kDeliveryBudgetUs = 4000;
// Rows that go into the store at once: the frame after lays out their widgets.
constexpr size_t kRowsPerBatch = 32;

constexpr RowGroup kGroups[] = {RowGroup::caches, RowGroup::buildOutput, RowGroup::toolchains, RowGroup::trash,
                                RowGroup::projects};
constexpr guint kFixedItems = 1 + G_N_ELEMENTS(kGroups);  // the top item and the headings, first in the store

// A kind's heading is an item of the list too, keyed so that no row id can
// match it: ids are catalogue ids or absolute paths.
constexpr char kHeadingMark = '#';

std::string headingKey(RowGroup group) { return kHeadingMark + std::string(groupId(group)); }

// Always first and always there, showing nothing: the list view keeps the
// item at its top in place as others come in, and this one staying there
// keeps a list the user has not scrolled at its start while rows arrive
// above the ones already shown.
const std::string kTopKey = std::string(1, kHeadingMark) + "top";

std::optional<RowGroup> headingOf(std::string_view key) {
  for (const RowGroup group : kGroups) {
    if (key == headingKey(group)) return group;
  }
  return std::nullopt;
}

const char* groupTitle(RowGroup group) {
  switch (group) {
    case RowGroup::caches:
      return mossgate::labelKey("Caches");
    case RowGroup::buildOutput:
      return mossgate::labelKey("Build output");
    case RowGroup::toolchains:
      return mossgate::labelKey("Toolchains");
    case RowGroup::trash:
      return mossgate::labelKey("Trash");
    case RowGroup::projects:
      return mossgate::labelKey("Projects");
  }
  return mossgate::labelKey("Caches");
}


const char* keyOf(gconstpointer item) { return gtk_string_object_get_string(GTK_STRING_OBJECT(const_cast<gpointer>(item))); }

template <typename T>
T* part(GtkWidget* child, const char* name) {
  return static_cast<T*>(g_object_get_data(G_OBJECT(child), name));
}

}  // namespace

RowList::RowList(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  store_ = g_list_store_new(GTK_TYPE_STRING_OBJECT);
  GtkStringObject* top = gtk_string_object_new(kTopKey.c_str());
  g_list_store_append(store_, top);
  g_object_unref(top);
  for (const RowGroup group : kGroups) {
    GtkStringObject* heading = gtk_string_object_new(headingKey(group).c_str());
    g_list_store_append(store_, heading);
    g_object_unref(heading);
  }
  filter_ = gtk_custom_filter_new(filter, this, nullptr);
  sorter_ = gtk_custom_sorter_new(compare, this, nullptr);
  // Each model takes the reference it is given; the view takes the selection's.
  g_object_ref(store_);
  auto* filtered = gtk_filter_list_model_new(G_LIST_MODEL(store_), GTK_FILTER(g_object_ref(filter_)));
  auto* sorted = gtk_sort_list_model_new(G_LIST_MODEL(filtered), GTK_SORTER(g_object_ref(sorter_)));
  auto* selection = gtk_no_selection_new(G_LIST_MODEL(sorted));

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup), this);
  g_signal_connect(factory, "bind", G_CALLBACK(bind), this);
  GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
  gtk_widget_add_css_class(view, "mossgate-rows");
  g_signal_connect(view, "activate", G_CALLBACK(onActivate), this);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_space, GdkModifierType(0)),
                       gtk_callback_action_new(
                           +[](GtkWidget* list, GVariant*, gpointer data) -> gboolean {
                             const std::string id = rowIdOf(gtk_root_get_focus(gtk_widget_get_root(list)));
                             return !id.empty() && static_cast<RowList*>(data)->flip(id) ? TRUE : FALSE;
                           },
                           this, nullptr)));
  // Before the row's own binding, which takes Space to select.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk_widget_add_controller(view, keys);
  setAccessibleLabel(view, localizedLabel("What can be cleaned"));

  GtkWidget* clamp = adw_clamp_scrollable_new();
  adw_clamp_scrollable_set_maximum_size(ADW_CLAMP_SCROLLABLE(clamp), 900);
  adw_clamp_scrollable_set_child(ADW_CLAMP_SCROLLABLE(clamp), view);
  box_ = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(box_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(box_), clamp);
  gtk_widget_set_vexpand(box_, TRUE);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "listview.mossgate-rows { background: none; padding: 6px 12px 18px 12px; }"
                                  "listview.mossgate-rows > row { padding: 0; background: none; }"
                                  "listview.mossgate-rows .mossgate-heading { margin: 18px 6px 6px 6px; }"
                                  "listview.mossgate-rows .mossgate-row { padding: 10px 12px; margin: 3px 0; }",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // What is queued dies with the widgets it would fill.
  g_signal_connect(box_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<RowList*>(data);
                     self->stop();
                     self->destroyed_ = true;
                   }),
                   this);
}

RowList::~RowList() {
  if (!destroyed_) g_signal_handlers_disconnect_by_data(box_, this);
  stop();
  for (GtkWidget* toggle : toggles_) g_object_weak_unref(G_OBJECT(toggle), forgetToggle, this);
  g_object_unref(sorter_);
  g_object_unref(filter_);
  g_object_unref(store_);
}

void RowList::stop() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  pending_.clear();
  whenDelivered_.clear();
}

void RowList::deliver(std::vector<ReclaimableRow> rows) {
  for (ReclaimableRow& row : rows) pending_.push_back(std::move(row));
  schedule();
}

void RowList::replace(std::vector<ReclaimableRow> rows, std::function<void()> delivered) {
  // What still waits is older than these rows, and what they lack is gone.
  pending_.clear();
  std::set<std::string> kept;
  for (const ReclaimableRow& row : rows) kept.insert(row.id);
  std::vector<std::string> gone;
  for (const auto& [id, row] : rows_) {
    if (!kept.contains(id)) gone.push_back(id);
  }
  for (const std::string& id : gone) remove(id);
  whenDelivered_.push_back(std::move(delivered));
  deliver(std::move(rows));
}

void RowList::clear() {
  stop();
  rows_.clear();
  // Their widgets go a few at a time too, before any new row comes in; the
  // rows themselves are gone now, for shown() and for what a clean takes.
  staleItems_ = g_list_model_get_n_items(G_LIST_MODEL(store_)) - kFixedItems;
  positions_.clear();
  settle();
  schedule();
}

void RowList::schedule() {
  if (source_ != 0 || destroyed_) return;
  // Below GTK's layout and drawing, so a frame is never kept waiting.
  source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<RowList*>(data);
        if (self->deliverSome()) return G_SOURCE_CONTINUE;
        self->source_ = 0;
        // The callbacks may deliver again or clear the list.
        std::vector<std::function<void()>> delivered = std::exchange(self->whenDelivered_, {});
        for (auto& callback : delivered) callback();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool RowList::deliverSome() {
  const gint64 deadline = g_get_monotonic_time() + kDeliveryBudgetUs;
  while (staleItems_ > 0 && g_get_monotonic_time() < deadline) {
    g_list_store_remove(store_, kFixedItems + --staleItems_);
  }
  // New rows are appended, and changed ones renewed, once for the whole
  // batch: every change to the store sorts, filters and lays out the list
  // again, which a scan delivering two hundred rows one by one paid two
  // hundred times, two rows a frame.
  const guint end = g_list_model_get_n_items(G_LIST_MODEL(store_));
  std::vector<gpointer> added;
  std::vector<guint> changed;
  while (staleItems_ == 0 && !pending_.empty() && added.size() + changed.size() < kRowsPerBatch &&
         g_get_monotonic_time() < deadline) {
    ReclaimableRow row = std::move(pending_.front());
    pending_.pop_front();
    const auto found = rows_.find(row.id);
    if (found == rows_.end()) {
      const std::string& id = rows_.emplace(row.id, std::move(row)).first->first;
      positions_[id] = end + static_cast<guint>(added.size());
      added.push_back(gtk_string_object_new(id.c_str()));
    } else if (found->second != row) {
      found->second = std::move(row);
      changed.push_back(positions_.at(found->first));
    }
  }
  if (!added.empty()) {
    // The view builds the widgets of those it shows right here.
    g_list_store_splice(store_, end, 0, added.data(), static_cast<guint>(added.size()));
    for (gpointer item : added) g_object_unref(item);
  }
  renew(changed);
  settle();
  return staleItems_ > 0 || !pending_.empty();
}

// Changed rows get new items, not a change signal: the view keeps the widget
// of an item it already holds as it was bound. One splice over the stretch
// that holds them all.
void RowList::renew(const std::vector<guint>& positions) {
  if (positions.empty()) return;
  const auto [first, last] = std::ranges::minmax(positions);
  std::vector<gpointer> items;
  items.reserve(last - first + 1);
  for (guint position = first; position <= last; ++position) {
    GObject* old = static_cast<GObject*>(g_list_model_get_item(G_LIST_MODEL(store_), position));
    items.push_back(gtk_string_object_new(keyOf(old)));
    g_object_unref(old);
  }
  g_list_store_splice(store_, first, static_cast<guint>(items.size()), items.data(), static_cast<guint>(items.size()));
  for (gpointer item : items) g_object_unref(item);
}

// Rare (rows a clean took away), so the positions are simply counted again.
void RowList::remove(const std::string& id) {
  if (rows_.erase(id) == 0) return;
  if (const auto position = positions_.find(id); position != positions_.end()) {
    g_list_store_remove(store_, position->second);
  }
  positions_.clear();
  const guint count = g_list_model_get_n_items(G_LIST_MODEL(store_));
  for (guint i = kFixedItems + staleItems_; i < count; ++i) {
    GObject* item = static_cast<GObject*>(g_list_model_get_item(G_LIST_MODEL(store_), i));
    positions_[keyOf(item)] = i;
    g_object_unref(item);
  }
}

void RowList::settle() {
  if (destroyed_) return;
  shown_.clear();
  for (const auto& [id, row] : rows_) {
    if (rowMatches(row, search_)) shown_.push_back(row);
  }
  sortRows(shown_, order_);
  std::vector<RowGroup> groups;
  for (const ReclaimableRow& row : shown_) {
    if (groups.empty() || groups.back() != row.group) groups.push_back(row.group);
  }
  // Not while cleared rows' items wait to go: filtering again would take
  // them all out, and their widgets, in one go.
  if (groups != groupsShown_ && staleItems_ == 0) {
    groupsShown_ = std::move(groups);
    gtk_filter_changed(GTK_FILTER(filter_), GTK_FILTER_CHANGE_DIFFERENT);
  }
  if (callbacks_.shownChanged) callbacks_.shownChanged();
}

void RowList::setOrder(RowOrder order) {
  order_ = order;
  gtk_sorter_changed(GTK_SORTER(sorter_), GTK_SORTER_CHANGE_DIFFERENT);
  settle();
}

void RowList::setSearch(std::string search) {
  search_ = std::move(search);
  gtk_filter_changed(GTK_FILTER(filter_), GTK_FILTER_CHANGE_DIFFERENT);
  settle();
}

void RowList::setSwitchesEnabled(bool enabled) {
  switchesEnabled_ = enabled;
  for (GtkWidget* toggle : toggles_) gtk_widget_set_sensitive(toggle, enabled);
}

void RowList::setSelected(const std::string& id, bool selected) {
  const auto found = rows_.find(id);
  if (found == rows_.end() || found->second.selected == selected) return;
  for (GtkWidget* toggle : toggles_) {
    const char* bound = static_cast<const char*>(g_object_get_data(G_OBJECT(toggle), "row-id"));
    if (bound != nullptr && id == bound) {
      // Reported through onToggled, exactly as a click.
      gtk_switch_set_active(GTK_SWITCH(toggle), selected);
      return;
    }
  }
  // A row without widgets now: its switch shows the choice once it has them.
  found->second.selected = selected;
  for (ReclaimableRow& row : shown_) {
    if (row.id == id) row.selected = selected;
  }
  if (callbacks_.toggled) callbacks_.toggled(id, selected);
}

std::vector<ReclaimableRow> RowList::rows() const {
  std::vector<ReclaimableRow> rows;
  rows.reserve(rows_.size());
  for (const auto& [id, row] : rows_) rows.push_back(row);
  return rows;
}

const ReclaimableRow* RowList::row(const std::string& id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : &found->second;
}

int RowList::compare(gconstpointer a, gconstpointer b, gpointer data) {
  const auto* self = static_cast<const RowList*>(data);
  const std::string_view first = keyOf(a);
  const std::string_view second = keyOf(b);
  if (first == kTopKey || second == kTopKey) return static_cast<int>(first != kTopKey) - static_cast<int>(second != kTopKey);
  const auto firstHeading = headingOf(first);
  const auto secondHeading = headingOf(second);
  const ReclaimableRow* firstRow = firstHeading ? nullptr : self->row(std::string(first));
  const ReclaimableRow* secondRow = secondHeading ? nullptr : self->row(std::string(second));
  // A kind's heading comes first among its rows.
  const RowGroup firstGroup = firstHeading ? *firstHeading : firstRow ? firstRow->group : RowGroup::caches;
  const RowGroup secondGroup = secondHeading ? *secondHeading : secondRow ? secondRow->group : RowGroup::caches;
  if (firstGroup != secondGroup) return firstGroup < secondGroup ? -1 : 1;
  if (firstHeading || secondHeading || !firstRow || !secondRow) {
    return static_cast<int>(!firstHeading) - static_cast<int>(!secondHeading);
  }
  if (rowBefore(*firstRow, *secondRow, self->order_)) return -1;
  return rowBefore(*secondRow, *firstRow, self->order_) ? 1 : 0;
}

gboolean RowList::filter(gpointer item, gpointer data) {
  const auto* self = static_cast<const RowList*>(data);
  const std::string key = keyOf(item);
  if (key == kTopKey) return TRUE;
  if (const auto heading = headingOf(key)) {
    return std::ranges::find(self->groupsShown_, *heading) != self->groupsShown_.end() ? TRUE : FALSE;
  }
  const ReclaimableRow* row = self->row(key);
  return row != nullptr && rowMatches(*row, self->search_) ? TRUE : FALSE;
}

// One widget that shows either a kind's heading or a row, so that the list
// view can hand any of its widgets any item. Every label keeps to one line
// (ellipsized, the whole text in the tooltip): a label that wraps is
// measured again for each width its ancestors try, on every frame that
// changes the list, and with a few hundred rows that alone took frames of
// 100 to 300 ms while a scan delivered rows. One-line labels have a size of
// their own, measured once.
void RowList::setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  // A row takes the focus only when it can be selected (GTK 4.8): then Tab
  // reaches the list, the arrow keys move between rows, and Space or Enter
  // flips the focused row's switch. Nothing is ever selected: the model is
  // a GtkNoSelection.
  gtk_list_item_set_activatable(item, TRUE);
  gtk_list_item_set_selectable(item, TRUE);
  const auto line = [](const char* cssClass) {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    if (cssClass != nullptr) gtk_widget_add_css_class(label, cssClass);
    // The whole line, only where it is cut short.
    gtk_widget_set_has_tooltip(label, TRUE);
    g_signal_connect(label, "query-tooltip",
                     G_CALLBACK(+[](GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip, gpointer) -> gboolean {
                       if (!pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(widget)))) return FALSE;
                       gtk_tooltip_set_text(tooltip, gtk_label_get_text(GTK_LABEL(widget)));
                       return TRUE;
                     }),
                     nullptr);
    return label;
  };
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* heading = line("heading");
  gtk_widget_add_css_class(heading, "mossgate-heading");

  GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(entry, "card");
  gtk_widget_add_css_class(entry, "mossgate-row");
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  GtkWidget* title = line(nullptr);
  GtkWidget* description = line("dim-label");
  GtkWidget* loses = line("dim-label");
  gtk_widget_add_css_class(description, "caption");
  gtk_widget_add_css_class(loses, "caption");
  gtk_box_append(GTK_BOX(texts), title);
  gtk_box_append(GTK_BOX(texts), description);
  gtk_box_append(GTK_BOX(texts), loses);
  GtkWidget* figures = line("numeric");
  gtk_widget_add_css_class(figures, "dim-label");
  gtk_widget_set_valign(figures, GTK_ALIGN_CENTER);
  // Through the application's action, which is off until the scan has settled.
  GtkWidget* inside = gtk_button_new_from_icon_name("folder-open-symbolic");
  gtk_widget_add_css_class(inside, "flat");
  gtk_widget_set_valign(inside, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(inside, localizedLabel("Look Inside").c_str());
  // Its target is the row's id, from binding on; until then none, which asks for nothing.
  gtk_actionable_set_action_target_value(GTK_ACTIONABLE(inside), g_variant_new_string(""));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(inside), "app.look-inside");
  GtkWidget* toggle = gtk_switch_new();
  gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
  const gulong toggled = g_signal_connect(toggle, "notify::active", G_CALLBACK(onToggled), data);
  gtk_box_append(GTK_BOX(entry), texts);
  gtk_box_append(GTK_BOX(entry), figures);
  gtk_box_append(GTK_BOX(entry), inside);
  gtk_box_append(GTK_BOX(entry), toggle);
  // A click anywhere on the row flips its switch, as on a settings row.
  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer target) {
                     auto* flip = static_cast<GtkWidget*>(target);
                     if (!gtk_widget_is_sensitive(flip)) return;
                     gtk_switch_set_active(GTK_SWITCH(flip), !gtk_switch_get_active(GTK_SWITCH(flip)));
                   }),
                   toggle);
  gtk_widget_add_controller(entry, GTK_EVENT_CONTROLLER(click));

  gtk_box_append(GTK_BOX(box), heading);
  gtk_box_append(GTK_BOX(box), entry);
  for (const auto& [name, widget] : {std::pair{"heading", heading}, {"entry", entry}, {"title", title},
                                     {"description", description}, {"loses", loses}, {"figures", figures},
                                     {"inside", inside}, {"toggle", toggle}}) {
    g_object_set_data(G_OBJECT(box), name, widget);
  }
  g_object_set_data(G_OBJECT(toggle), "toggled", GUINT_TO_POINTER(toggled));
  gtk_list_item_set_child(item, box);
  auto* self = static_cast<RowList*>(data);
  self->toggles_.insert(toggle);
  g_object_weak_ref(G_OBJECT(toggle), forgetToggle, self);
}

void RowList::forgetToggle(gpointer list, GObject* gone) {
  static_cast<RowList*>(list)->toggles_.erase(reinterpret_cast<GtkWidget*>(gone));
}

void RowList::bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  const auto* self = static_cast<const RowList*>(data);
  GtkWidget* box = gtk_list_item_get_child(item);
  const std::string key = keyOf(gtk_list_item_get_item(item));
  auto* heading = part<GtkWidget>(box, "heading");
  auto* entry = part<GtkWidget>(box, "entry");
  const auto group = headingOf(key);
  const ReclaimableRow* row = group ? nullptr : self->row(key);
  gtk_widget_set_visible(heading, group.has_value());
  gtk_widget_set_visible(entry, row != nullptr);
  gtk_widget_set_size_request(box, -1, key == kTopKey ? 1 : -1);
  if (group) gtk_label_set_text(GTK_LABEL(heading), localizedLabel(groupTitle(*group)).c_str());
  // The focus lands on the list's own item around the box: a screen reader
  // reads its name. The top item only holds the list in place: it is not read.
  if (GtkWidget* listItem = gtk_widget_get_parent(box); listItem != nullptr) {
    std::string name = group ? localizedLabel(groupTitle(*group)) : "";
    if (row != nullptr) name = row->title + ", " + figuresText(*row);
    setAccessibleLabel(listItem, name);
    gtk_accessible_update_state(GTK_ACCESSIBLE(listItem), GTK_ACCESSIBLE_STATE_HIDDEN, key == kTopKey, -1);
  }
  if (row == nullptr) return;
  const std::string loses = localizedLabel("Cleaning it: %@", row->loses);
  gtk_label_set_text(GTK_LABEL(part<GtkWidget>(box, "title")), row->title.c_str());
  gtk_label_set_text(GTK_LABEL(part<GtkWidget>(box, "description")), row->description.c_str());
  gtk_label_set_text(GTK_LABEL(part<GtkWidget>(box, "loses")), loses.c_str());
  gtk_label_set_text(GTK_LABEL(part<GtkWidget>(box, "figures")), figuresText(*row).c_str());
  auto* toggle = part<GtkWidget>(box, "toggle");
  g_object_set_data_full(G_OBJECT(toggle), "row-id", g_strdup(row->id.c_str()), g_free);
  setAccessibleLabel(toggle, localizedLabel("Clean %@", row->title));
  auto* inside = part<GtkWidget>(box, "inside");
  gtk_actionable_set_action_target_value(GTK_ACTIONABLE(inside), g_variant_new_string(row->id.c_str()));
  setAccessibleLabel(inside, localizedLabel("Look inside %@", row->title));
  gtk_accessible_update_property(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 (row->description + ". " + loses).c_str(), -1);
  // The scan's state or the user's earlier choice, not a new click.
  const auto toggled = static_cast<gulong>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(toggle), "toggled")));
  g_signal_handler_block(toggle, toggled);
  gtk_switch_set_active(GTK_SWITCH(toggle), row->selected);
  g_signal_handler_unblock(toggle, toggled);
  gtk_widget_set_sensitive(toggle, self->switchesEnabled_);
}

std::string RowList::rowIdOf(GtkWidget* widget) {
  for (GtkWidget* at = widget; at != nullptr; at = gtk_widget_get_parent(at)) {
    // A row's box holds its switch; a list item holds the box.
    GtkWidget* box = g_object_get_data(G_OBJECT(at), "toggle") != nullptr ? at : gtk_widget_get_first_child(at);
    if (box == nullptr) continue;
    auto* toggle = static_cast<GObject*>(g_object_get_data(G_OBJECT(box), "toggle"));
    if (toggle == nullptr) continue;
    const auto* id = static_cast<const char*>(g_object_get_data(toggle, "row-id"));
    return id != nullptr ? id : "";
  }
  return {};
}

bool RowList::flip(const std::string& id) {
  const auto found = rows_.find(id);
  if (!switchesEnabled_ || found == rows_.end()) return false;
  setSelected(id, !found->second.selected);
  return true;
}

void RowList::onActivate(GtkListView* view, guint position, gpointer data) {
  GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(view));
  gpointer item = g_list_model_get_item(model, position);
  if (item == nullptr) return;
  const std::string id = keyOf(item);
  g_object_unref(item);
  (void)static_cast<RowList*>(data)->flip(id);
}

void RowList::onToggled(GObject* toggle, GParamSpec*, gpointer data) {
  auto* self = static_cast<RowList*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(toggle, "row-id"));
  if (id == nullptr) return;
  const auto found = self->rows_.find(id);
  if (found == self->rows_.end()) return;
  const bool selected = gtk_switch_get_active(GTK_SWITCH(toggle)) != FALSE;
  found->second.selected = selected;
  for (ReclaimableRow& row : self->shown_) {
    if (row.id == found->first) row.selected = selected;
  }
  if (self->callbacks_.toggled) self->callbacks_.toggled(found->first, selected);
}

}  // namespace mossgateapp
