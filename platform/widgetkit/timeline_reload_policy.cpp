/*
 * Builds the three policies through the private constructor, so a date comes only with the after
 * kind.
 */
#include "platform/widgetkit/timeline_reload_policy.h"

namespace widgetkit {

TimelineReloadPolicy TimelineReloadPolicy::atEnd() { return {Kind::atEnd, std::nullopt}; }

TimelineReloadPolicy TimelineReloadPolicy::after(foundation::Date date) { return {Kind::after, date}; }

TimelineReloadPolicy TimelineReloadPolicy::never() { return {Kind::never, std::nullopt}; }

}  // namespace widgetkit
