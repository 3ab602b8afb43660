// Cost of the widget's data path, beside named baselines.
//
//   widget_data_bench [--rounds N]
//
// Decode: decodeWidgetSnapshot on a 30-day and a 100 000-day snapshot, beside
// nlohmann::json::parse of the same bytes (the JSON library's plain parse,
// which the decoder needs anyway) as the baseline.
// Load: the whole loadSnapshot (suite open, read-only SQLite read, decode)
// from a real suite, beside the decode alone and the raw dataForKey read.
// Each figure is the median of N rounds (default 200; 20 for 100 000 days).
// The suite lives in a scratch directory under $TMPDIR that is removed again.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/ns_user_defaults.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

namespace {

double medianMicroseconds(int rounds, const std::function<void()>& run) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(rounds));
  run();  // warm caches and the allocator
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[static_cast<std::size_t>(rounds / 2)];
}

std::string snapshotJson(int days) {
  mossgate::WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = 3'250'000'000;
  snapshot.lastScan = foundation::Date{788918400.25};
  snapshot.allTimeFreedBytes = 312'000'000'000;
  for (int day = 0; day < days; ++day) {
    snapshot.days.push_back({foundation::Date{788918400.25 + 86400.0 * (day - days + 1)},
                             day % 4 == 0 ? 1'000'000'000 + 7'919LL * day : 0});
  }
  return mossgate::encodeWidgetSnapshot(snapshot);
}

void row(const char* what, double microseconds, double baseline) {
  std::printf("  %-44s %12.1f us   %5.2fx\n", what, microseconds, microseconds / baseline);
}

bool benchmark(int days, int rounds) {
  const std::string json = snapshotJson(days);
  const foundation::Data bytes(json.begin(), json.end());
  std::printf("\n%d days (%zu bytes of JSON), median of %d rounds\n", days, json.size(), rounds);

  bool ok = true;
  const double parse = medianMicroseconds(rounds, [&] {
    const auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
    ok = ok && document.is_object();
  });
  const double decode = medianMicroseconds(rounds, [&] {
    const auto result = mossgate::decodeWidgetSnapshot(bytes);
    ok = ok && result.ok();
  });
  std::printf("  %-44s %12s      %s\n", "", "time", "vs parse");
  row("baseline: nlohmann::json::parse", parse, parse);
  row("decodeWidgetSnapshot", decode, parse);

  auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  if (!defaults || !defaults->setObject(bytes, mossgate::kSnapshotKey)) {
    std::fprintf(stderr, "cannot write the suite\n");
    return false;
  }
  const double read = medianMicroseconds(rounds, [&] {
    const auto stored = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName())
                            ->dataForKey(mossgate::kSnapshotKey);
    ok = ok && stored && stored->size() == bytes.size();
  });
  const double load = medianMicroseconds(rounds, [&] {
    const auto snapshot = mossgate::loadSnapshot();
    ok = ok && snapshot && snapshot->days.size() == static_cast<std::size_t>(days);
  });
  row("dataForKey alone (open, read-only read)", read, parse);
  row("loadSnapshot (open, read, decode)", load, parse);
  if (!ok) std::fprintf(stderr, "a round did not produce the expected result\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 200;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--rounds") == 0 && index + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++index]));
    } else {
      std::fprintf(stderr, "usage: widget_data_bench [--rounds N]\n");
      return 2;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/widget-data-bench.XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  (void)::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);

  std::printf("widget data path; baseline: nlohmann::json::parse of the same bytes\n");
  const bool ok = benchmark(30, rounds) && benchmark(100'000, std::max(1, rounds / 10));

  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return ok ? 0 : 1;
}
