/*
 * Turns an entry into two texts, a summary in running sentences and a list of exact figures. Both
 * start from the same optional snapshot, and each sentence or line is looked up in the string
 * table on its own. Selected and all-time counts pass through shownByteCount, so a stored -5 reads
 * as zero.
 */
#include "widget/views/card_description.h"

#include "widget/format/figure_format.h"
#include "widget/views/localized_label.h"
#include "widget/views/shown_figures.h"

namespace mossgate {

std::string cardSummary(const ReclaimableEntry& entry) {
  std::string text = localizedLabel("Reclaimable Space") + ". ";
  if (!entry.snapshot) return text + localizedLabel("Open Mossgate and run a scan to see your reclaimable space here.");
  const WidgetSnapshot& s = *entry.snapshot;
  text += byteCountText(shownByteCount(s.selectedBytes)) + " " + localizedLabel("selected to clean") + ". ";
  // Zero and negative amounts drop the sentence, so no clamping is needed here; cardDetails keeps
  // its line and shows zero.
  if (s.quickCleanBytes > 0) {
    text += localizedLabel("Quick Clean %@", byteCountText(s.quickCleanBytes)) + ". ";
  }
  text += localizedLabel("All-time: %@", byteCountText(shownByteCount(s.allTimeFreedBytes))) + ". ";
  // The scan date is capped at the entry's date, not at the time of the call.
  text += localizedLabel("Scanned %@", relativeTimeText(shownScanDate(s.lastScan, entry.date))) + ".";
  return text;
}

std::string cardDetails(const ReclaimableEntry& entry) {
  if (!entry.snapshot) return {};
  const WidgetSnapshot& s = *entry.snapshot;
  return localizedLabel("Selected to clean: %@", exactByteCountText(shownByteCount(s.selectedBytes))) + "\n" +
         localizedLabel("Quick clean: %@", exactByteCountText(shownByteCount(s.quickCleanBytes))) + "\n" +
         localizedLabel("Freed in all: %@", exactByteCountText(shownByteCount(s.allTimeFreedBytes))) + "\n" +
         localizedLabel("Scanned on %@", dateTimeText(shownScanDate(s.lastScan, entry.date)));
}

}  // namespace mossgate
