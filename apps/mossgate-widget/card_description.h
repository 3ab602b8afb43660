#pragma once

// The card in words, for the desktop window: what a screen reader says for
// the drawn card, and the tooltip with the exact figures behind the rounded
// ones. The figures go to the formatters as the snapshot holds them, as on
// the card, so both say the same.

#include <string>

#include "widget/model/reclaimable_entry.h"

namespace mossgatewidget {

// "Reclaimable Space. 12.4 GB selected to clean. Quick Clean 4.1 GB. ..." in
// the user's language; the empty state's text without a snapshot. An old
// scan is named as such.
[[nodiscard]] std::string cardSummary(const mossgate::ReclaimableEntry& entry);

// The old scan's notice when there is one, then one line per figure with its
// exact byte count, then the scan's date and time; empty without a snapshot.
[[nodiscard]] std::string cardDetails(const mossgate::ReclaimableEntry& entry);

// "The last scan ran 3 days ago; run a scan for current figures." when the
// entry's scan is old at the entry's date; otherwise empty.
[[nodiscard]] std::string staleScanNotice(const mossgate::ReclaimableEntry& entry);

}  // namespace mossgatewidget
