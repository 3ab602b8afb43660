// history: every clean recorded, with its totals.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/clean_history.h"
#include "companion/freed_days.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {

constexpr char kUsage[] = "usage: mossgatectl history [--json]\n";

// Drops fractions of a second and uses the local time zone. A time that cannot be converted gives
// "?", so one bad record does not stop the table.
std::string localTimeText(double seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return "?";
  char text[40];
  // strftime returns 0 when the text and its terminator do not fit, and the buffer's contents are
  // then unspecified, so it must not be read.
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &parts) > 0 ? text : "?";
}

// Adds up the per-day figures that freedPerDay returns for the current time, so the span covered
// is whatever that function counts.
std::int64_t lastDaysFreed(const std::vector<mossgate::companion::CleanRecord>& cleans) {
  std::int64_t total = 0;
  for (const auto& day : mossgate::companion::freedPerDay(cleans, std::time(nullptr))) total += day.bytes;
  return total;
}

}  // namespace

mossgate::Status runHistory(const Arguments& arguments) {
  using Kind = mossgate::Problem::Kind;
  const auto jsonFlag = jsonFlagOnly(arguments, kUsage);
  if (!jsonFlag.ok()) return jsonFlag.failure();
  const bool json = jsonFlag.value();
  const auto file = mossgate::companion::defaultHistoryPath();
  if (!file) {
    std::fputs("mossgatectl: no history: neither XDG_DATA_HOME nor HOME is set\n", stderr);
    return failed(Kind::usage, "neither XDG_DATA_HOME nor HOME is set");
  }
  const auto cleans = mossgate::companion::readHistory(*file);
  if (!cleans.ok()) {
    std::fprintf(stderr, "mossgatectl: %s\n", cleans.problem().c_str());
    return failed(Kind::cannotWrite, cleans.problem());
  }
  const auto& records = cleans.value();
  const std::int64_t allTime = mossgate::companion::allTimeFreedBytes(records);
  const std::int64_t recent = lastDaysFreed(records);

  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& clean : records) {
      list.push_back({{"time", clean.time},
                      {"freedBytes", clean.freedBytes},
                      {"paths", clean.paths},
                      {"failures", clean.failures}});
    }
    const nlohmann::ordered_json document = {
        {"history", file->string()},
        {"cleans", list},
        {"totals", {{"cleans", records.size()}, {"freedBytes", allTime}, {"last30DaysFreedBytes", recent}}}};
    std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return {};
  }
  if (records.empty()) {
    std::printf("no cleans yet (history: %s)\n", file->c_str());
    return {};
  }
  std::printf("%-22s %12s %8s %9s\n", "WHEN", "FREED", "ITEMS", "FAILURES");
  for (const auto& clean : records) {
    std::printf("%-22s %12s %8zu %9zu\n", localTimeText(clean.time).c_str(), tableBytes(clean.freedBytes).c_str(),
                clean.paths.size(), clean.failures.size());
  }
  std::printf("\n%s freed %s in all, %s in the last 30 days\n", counted(records.size(), "clean", "cleans").c_str(),
              tableBytes(allTime).c_str(), tableBytes(recent).c_str());
  return {};
}

}  // namespace mossgatectl
