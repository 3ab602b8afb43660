#include "apps/mossgate/row_text.h"

#include "apps/mossgate/number_text.h"
#include "localization/localized_label.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

using mossgate::localizedLabel;

namespace {

constexpr std::int64_t kDaysShownAsDays = 60;  // "45 days ago" reads better than "1 month ago"
constexpr std::int64_t kDaysShownAsMonths = 730;
constexpr std::int64_t kDaysPerMonth = 30;
constexpr std::int64_t kDaysPerYear = 365;

}  // namespace

std::string countText(std::int64_t count) {
  return count == 1 ? localizedLabel("1 item") : localizedLabel("%@ items", numberText(count));
}

std::string ageText(std::int64_t days) {
  if (days <= 0) return localizedLabel("today");
  if (days == 1) return localizedLabel("yesterday");
  if (days < kDaysShownAsDays) return localizedLabel("%@ days ago", numberText(days));
  if (days < kDaysShownAsMonths) return localizedLabel("%@ months ago", numberText(days / kDaysPerMonth));
  return localizedLabel("%@ years ago", numberText(days / kDaysPerYear));
}

std::string figuresText(const ReclaimableRow& row) {
  std::string text = mossgatectl::tableBytes(row.bytes) + " · " + countText(row.items);
  if (row.ageDays) text += " · " + ageText(*row.ageDays);
  if (row.unreadable.size() == 1) text += " · " + mossgate::localizedLabel("1 folder not readable");
  if (row.unreadable.size() > 1) {
    text += " · " + mossgate::localizedLabel("%@ folders not readable", numberText(static_cast<std::int64_t>(row.unreadable.size())));
  }
  return text;
}

}  // namespace mossgateapp
