#include <sys/random.h>

#include <cstdint>
#include <limits>
#include <random>

#include "widget/provider/provider.h"

namespace mossgate {
namespace {

constexpr int kSampleDays = 30;
constexpr double kSecondsPerDay = 86400.0;
constexpr std::int64_t kSampleBytes = 12'400'000'000;
constexpr std::int64_t kSampleAllTimeFreedBytes = 312'000'000'000;
constexpr std::int64_t kSampleDayMinimum = 1'000'000'000;
constexpr std::int64_t kSampleDayMaximum = 9'000'000'000;

// The kernel's random source (getrandom), as a standard random bit
// generator. std::random_device may prefer the CPU's own instructions.
class SystemRandomSource {
 public:
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() {
    result_type value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t filled = 0;
    while (filled < sizeof value) {
      const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
      if (got > 0) filled += static_cast<size_t>(got);
    }
    return value;
  }
};

ReclaimableEntry makeSampleEntry() {
  ReclaimableEntry entry;
  entry.date = foundation::Date::now();

  WidgetSnapshot snapshot;
  snapshot.lastScan = foundation::Date::now();
  // The system's random source, so every process draws a fresh history.
  SystemRandomSource randomSource;
  std::uniform_int_distribution<std::int64_t> dayAmount(kSampleDayMinimum, kSampleDayMaximum);
  snapshot.days.reserve(kSampleDays);
  for (int i = 0; i < kSampleDays; ++i) {
    // Oldest first, today last: every fourth day from 29 days ago freed something.
    const double daysBack = i - (kSampleDays - 1);
    const foundation::Date date = foundation::Date::now().addingTimeInterval(daysBack * kSecondsPerDay);
    snapshot.days.push_back({date, i % 4 == 0 ? dayAmount(randomSource) : 0});
  }
  snapshot.selectedBytes = kSampleBytes;
  snapshot.quickCleanBytes = kSampleBytes;
  snapshot.allTimeFreedBytes = kSampleAllTimeFreedBytes;
  entry.snapshot = std::move(snapshot);
  return entry;
}

}  // namespace

const ReclaimableEntry& sampleEntry() {
  // A function-local static is built exactly once even when several threads
  // ask first at the same time; the others wait and then see the finished entry.
  static const ReclaimableEntry entry = makeSampleEntry();
  return entry;
}

}  // namespace mossgate
