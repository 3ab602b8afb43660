#pragma once

// The card in words: what a screen reader says for the drawn card, and the
// tooltip with the exact figures behind the rounded ones.

#include <string>

#include "widget/model/reclaimable_entry.h"

namespace mossgate {

// "Reclaimable Space. 12.4 GB selected to clean. Quick clean: 4.1 GB. ..."
// in the user's language; the empty state's text without a snapshot.
[[nodiscard]] std::string cardSummary(const ReclaimableEntry& entry);

// One line per figure with its exact byte count, then the scan's date and
// time; empty without a snapshot.
[[nodiscard]] std::string cardDetails(const ReclaimableEntry& entry);

}  // namespace mossgate
