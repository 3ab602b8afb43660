#include "helper/service/helper_settings.h"

#include <pwd.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mossgate {

namespace {

constexpr size_t kMaxCount = 1'000'000;
constexpr std::int64_t kMaxMilliseconds = 24LL * 3600 * 1000;

// A whole number from 1 to kMaxCount.
std::optional<size_t> parseCount(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "12x" yields 12 and is refused
  // only because end falls short. Empty text and overflow come back as errors.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > kMaxCount)
    return std::nullopt;
  return value;
}

// Seconds with at most three decimals, at least 1 ms and at most a day.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "30" passes with an empty fraction, while "30.", ".5" and "0.0005" are refused.
  if (whole.empty() || fraction.size() > 3 || (point != std::string_view::npos && fraction.empty()))
    return std::nullopt;
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  // Capping the seconds at 86400 here also keeps a huge value from overflowing the multiplication
  // below.
  if (error != std::errc() || end != whole.data() + whole.size() || seconds > kMaxMilliseconds / 1000)
    return std::nullopt;
  std::int64_t milliseconds = seconds * 1000;
  // The first decimal is worth 100 ms, the next 10, the last 1: "1.25" gives 1000 + 200 + 50 =
  // 1250.
  std::int64_t scale = 100;
  for (const char digit : fraction) {
    if (digit < '0' || digit > '9') return std::nullopt;
    milliseconds += (digit - '0') * scale;
    scale /= 10;
  }
  // "0.000" gets this far and is refused here, as is "86400.001", whose whole seconds are within
  // the cap but which comes to 86400001 ms.
  if (milliseconds <= 0 || milliseconds > kMaxMilliseconds) return std::nullopt;
  return std::chrono::milliseconds(milliseconds);
}

Problem usageProblem(std::string description) {
  return {.description = std::move(description), .kind = Problem::Kind::usage};
}

}  // namespace

Result<HelperSettings> parseHelperSettings(const std::vector<std::string>& arguments) {
  HelperSettings settings;
  using Limits = xpc::NSXPCListenerLimits;
  struct CountOption {
    std::string_view name;
    size_t& (*field)(HelperSettings&);
  };
  struct DurationOption {
    std::string_view name;
    std::chrono::milliseconds Limits::*field;
  };
  constexpr CountOption kCounts[] = {
      {"--max-connections", [](HelperSettings& s) -> size_t& { return s.listener.maxConnections; }},
      {"--connections-per-user", [](HelperSettings& s) -> size_t& { return s.listener.maxConnectionsPerUser; }},
      {"--messages-in-flight", [](HelperSettings& s) -> size_t& { return s.listener.messagesInFlight; }},
      {"--reserved-connections", [](HelperSettings& s) -> size_t& { return s.listener.reservedConnections; }},
      {"--requests-per-second", [](HelperSettings& s) -> size_t& { return s.listener.requestsPerSecond; }},
      {"--privileged-requests-per-second",
       [](HelperSettings& s) -> size_t& { return s.listener.privilegedRequestsPerSecond; }},
      {"--max-client-size", [](HelperSettings& s) -> size_t& { return s.maxClientMebibytes; }},
      {"--messages-per-user", [](HelperSettings& s) -> size_t& { return s.listener.messagesPerUser; }},
      {"--removals-per-user", [](HelperSettings& s) -> size_t& { return s.removal.removalsPerUser; }},
      {"--entries-per-second", [](HelperSettings& s) -> size_t& { return s.removal.entriesPerSecond; }},
      {"--entries-at-once", [](HelperSettings& s) -> size_t& { return s.removal.entriesAtOnce; }},
  };
  constexpr DurationOption kDurations[] = {
      {"--idle-timeout", &Limits::idleTimeout},
      {"--send-timeout", &Limits::sendTimeout},
  };
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const std::string_view value =
        equals == std::string::npos ? std::string_view() : std::string_view(argument).substr(equals + 1);
    bool known = false;
    for (const CountOption& option : kCounts) {
      if (option.name != name) continue;
      known = true;
      const auto count = parseCount(value);
      if (!count) return usageProblem(std::string(name) + " needs a whole number from 1 to 1000000");
      option.field(settings) = *count;
    }
    for (const DurationOption& option : kDurations) {
      if (option.name != name) continue;
      known = true;
      const auto duration = parseSeconds(value);
      if (!duration)
        return usageProblem(std::string(name) + " needs seconds from 0.001 to 86400, like 30 or 0.5");
      settings.listener.*option.field = *duration;
    }
    if (name == "--worker-user") {
      known = true;
      if (value.empty()) return usageProblem("--worker-user needs a user name or a uid");
      uid_t uid = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), uid);
      settings.workerUser = {.name = std::string(value), .uid = std::nullopt};
      if (error == std::errc() && end == value.data() + value.size()) {
        if (uid == 0) return usageProblem("--worker-user must not be root");
        settings.workerUser = {.name = {}, .uid = uid};
      }
    }
    if (!known) return usageProblem("unknown option '" + argument + "'");
  }
  if (settings.listener.reservedConnections >= settings.listener.maxConnections)
    return usageProblem("--reserved-connections must be less than --max-connections");
  if (const auto problem = settings.listener.problem()) return usageProblem(*problem);
  return settings;
}

Result<WorkerAccount> resolveWorkerAccount(const WorkerAccountChoice& choice) {
  if (choice.uid) {
    if (*choice.uid == 0) return usageProblem("--worker-user must not be root");
    return WorkerAccount{.uid = *choice.uid, .gid = static_cast<gid_t>(*choice.uid)};
  }
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16 * 1024);
  if (::getpwnam_r(choice.name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return usageProblem("the worker user '" + choice.name + "' does not exist");
  if (found->pw_uid == 0 || found->pw_gid == 0)
    return usageProblem("the worker user '" + choice.name + "' is root's");
  return WorkerAccount{.uid = found->pw_uid, .gid = found->pw_gid};
}

}  // namespace mossgate
