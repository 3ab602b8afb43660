#pragma once

// The window's list of what can be cleaned, under a heading per kind: each
// row a title, what it is and what cleaning it costs, its figures and a
// switch. Rows arrive in bursts while a scan runs (a target, a project, or
// every row at once when the scan settles); they are taken a few
// milliseconds of work per main-loop turn, so the frame clock keeps ticking
// between them, and the list is sorted and filtered once per such turn,
// never once per row. The list view builds widgets only for the rows on
// screen: a box of a widget per row measured every row's text again on each
// frame that changed the list, which grew with the list and stalled the
// window for hundreds of milliseconds with 200 projects.

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/mossgate/reclaimable_rows.h"

namespace mossgateapp {

class RowList {
 public:
  struct Callbacks {
    std::function<void(const std::string& id, bool selected)> toggled;  // the user flipped a switch
    std::function<void()> shownChanged;  // shown() changed: rows added, updated, sorted or filtered
  };

  explicit RowList(Callbacks callbacks);
  ~RowList();
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;

  [[nodiscard]] GtkWidget* widget() const { return box_; }

  // Rows to add, or to update when their id is shown already.
  void deliver(std::vector<ReclaimableRow> rows);
  // The rows from now on are exactly `rows`: the others go, and `delivered`
  // runs once every row is in place (not at all if the list is cleared first).
  void replace(std::vector<ReclaimableRow> rows, std::function<void()> delivered);
  void clear();

  void setOrder(RowOrder order);
  void setSearch(std::string search);
  void setSwitchesEnabled(bool enabled);
  void setSelected(const std::string& id, bool selected);

  // What is listed: grouped, sorted and filtered, as the lists show it.
  [[nodiscard]] const std::vector<ReclaimableRow>& shown() const { return shown_; }
  // Every row, hidden by the search or not, in no particular order.
  [[nodiscard]] std::vector<ReclaimableRow> rows() const;
  [[nodiscard]] const ReclaimableRow* row(const std::string& id) const;
  // Flips a row's switch, as a click on the row does; false when it cannot.
  bool flip(const std::string& id);
  // The id of the row `widget` is in (its switch, or the row itself), or "".
  [[nodiscard]] static std::string rowIdOf(GtkWidget* widget);

 private:
  struct RowView;

  void put(ReclaimableRow row);
  void remove(const std::string& id);
  void renew(const std::vector<guint>& positions);  // the rows at these positions changed
  void schedule();
  bool deliverSome();  // false once nothing waits
  void settle();       // sorts and filters once, recomputes shown(), reports
  void stop();
  static void forgetToggle(gpointer list, GObject* gone);

  static int compare(gconstpointer a, gconstpointer b, gpointer data);
  static gboolean filter(gpointer item, gpointer data);
  static void setup(GtkSignalListItemFactory* factory, GtkListItem* item, gpointer data);
  static void bind(GtkSignalListItemFactory* factory, GtkListItem* item, gpointer data);
  static void onToggled(GObject* toggle, GParamSpec* spec, gpointer data);
  static void onActivate(GtkListView* view, guint position, gpointer data);

  Callbacks callbacks_;
  GtkWidget* box_ = nullptr;
  GListStore* store_ = nullptr;  // one GtkStringObject per row id, and one per kind's heading
  GtkCustomSorter* sorter_ = nullptr;
  GtkCustomFilter* filter_ = nullptr;
  std::map<std::string, ReclaimableRow> rows_;  // by id
  std::deque<ReclaimableRow> pending_;
  std::vector<std::function<void()>> whenDelivered_;
  std::vector<ReclaimableRow> shown_;
  std::vector<RowGroup> groupsShown_;  // kinds with a row that matches the search
  RowOrder order_ = RowOrder::size;
  std::string search_;
  bool switchesEnabled_ = false;
  std::map<std::string, guint> positions_;  // of each row's item in store_
  guint staleItems_ = 0;  // the cleared rows' items, still to remove after the headings
  std::set<GtkWidget*> toggles_;  // the switches the view has built, bound or not
  guint source_ = 0;
  bool destroyed_ = false;
};

}  // namespace mossgateapp
