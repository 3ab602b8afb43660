#include "apps/mossgate-widget/card_description.h"

#include "apps/mossgate-widget/exact_figure_text.h"
#include "apps/mossgate-widget/stale_scan.h"
#include "localization/localized_label.h"
#include "widget/format/figure_format.h"
#include "widget/format/user_locale.h"

namespace mossgatewidget {

using mossgate::byteCountText;
using mossgate::localizedLabel;

namespace {

// Relative to the entry's date, the moment the card was drawn for.
std::string scanAge(const mossgate::ReclaimableEntry& entry) {
  return mossgate::relativeTimeText(entry.snapshot->lastScan, entry.date, mossgate::userLocaleName());
}

}  // namespace

std::string staleScanNotice(const mossgate::ReclaimableEntry& entry) {
  if (!entry.snapshot || !isStaleScan(entry.snapshot->lastScan, entry.date)) return {};
  return localizedLabel("The last scan ran %@; run a scan for current figures.", scanAge(entry));
}

std::string cardSummary(const mossgate::ReclaimableEntry& entry) {
  std::string text = localizedLabel("Reclaimable Space") + ". ";
  if (!entry.snapshot) return text + localizedLabel("Open Mossgate and run a scan to see your reclaimable space here.");
  const mossgate::WidgetSnapshot& s = *entry.snapshot;
  text += byteCountText(s.selectedBytes) + " " + localizedLabel("selected to clean") + ". ";
  if (s.quickCleanBytes > 0) text += localizedLabel("Quick Clean %@", byteCountText(s.quickCleanBytes)) + ". ";
  text += localizedLabel("All-time: %@", byteCountText(s.allTimeFreedBytes)) + ". ";
  const std::string stale = staleScanNotice(entry);
  return text + (stale.empty() ? localizedLabel("Scanned %@", scanAge(entry)) + "." : stale);
}

std::string cardDetails(const mossgate::ReclaimableEntry& entry) {
  if (!entry.snapshot) return {};
  const mossgate::WidgetSnapshot& s = *entry.snapshot;
  std::string text;
  if (const std::string stale = staleScanNotice(entry); !stale.empty()) text += stale + "\n";
  text += localizedLabel("Selected to clean: %@", exactByteCountText(s.selectedBytes)) + "\n" +
          localizedLabel("Quick clean: %@", exactByteCountText(s.quickCleanBytes)) + "\n" +
          localizedLabel("Freed in all: %@", exactByteCountText(s.allTimeFreedBytes));
  if (const std::string when = dateTimeText(s.lastScan); !when.empty()) {
    text += "\n" + localizedLabel("Scanned on %@", when);
  }
  return text;
}

}  // namespace mossgatewidget
