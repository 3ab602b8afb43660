#pragma once

// Stand-in for WidgetKit's TimelineReloadPolicy: when the system should ask
// the provider for the next timeline.

#include <optional>

#include "platform/foundation/date.h"

namespace widgetkit {

class TimelineReloadPolicy {
 public:
  enum class Kind {
    atEnd,  // after the last entry's date has passed
    after,  // once `date()` has passed
    never,  // only when the app asks for a reload
  };

  [[nodiscard]] static TimelineReloadPolicy atEnd();
  [[nodiscard]] static TimelineReloadPolicy after(foundation::Date date);
  [[nodiscard]] static TimelineReloadPolicy never();

  [[nodiscard]] Kind kind() const { return kind_; }
  // The reload date of an `after` policy; empty for the other kinds.
  [[nodiscard]] std::optional<foundation::Date> date() const { return date_; }

  friend bool operator==(const TimelineReloadPolicy&, const TimelineReloadPolicy&) = default;

 private:
  TimelineReloadPolicy(Kind kind, std::optional<foundation::Date> date) : kind_(kind), date_(date) {}

  Kind kind_;
  std::optional<foundation::Date> date_;
};

}  // namespace widgetkit
