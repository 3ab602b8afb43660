// The companion app's side of the widget's snapshot: it writes the JSON into
// the shared suite exactly as the app would, and shows what the widget's
// provider makes of it.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_user_defaults.h"
#include "result/result.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/exit_status.h"
#include "widget/format/figure_format.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/provider/provider.h"
#include "widget/store/snapshot_store.h"

namespace mossgatectl {
namespace {

// Far above any real snapshot (100 000 days is about 4 MB), low enough that
// a wrong file cannot exhaust memory.
constexpr std::size_t kMaximumSnapshotBytes = 64u << 20;

constexpr std::string_view kUsage =
    "usage: mossgatectl snapshot write [--as-text] FILE|-\n"
    "       mossgatectl snapshot write --help   (the input's fields and dates)\n"
    "       mossgatectl snapshot sample\n"
    "       mossgatectl snapshot show\n";

mossgate::Problem usage() {
  std::fputs(kUsage.data(), stderr);
  return failed(mossgate::Problem::Kind::usage, std::string(kUsage));
}

// What `snapshot write` reads: every field the widget needs and the one
// thing nobody guesses, the date encoding.
constexpr std::string_view kWriteHelp =
    "usage: mossgatectl snapshot write [--as-text] FILE|-\n"
    "\n"
    "Stores a widget snapshot, read from FILE or from standard input (-), under\n"
    "\"widgetSnapshot\" in the widget's shared suite, as the Mossgate app does. The\n"
    "input is checked first: what is not a valid snapshot is refused, and the\n"
    "stored value stays as it was.\n"
    "\n"
    "The input is one JSON object. Every key below is required; key names are\n"
    "matched exactly (case included) and other keys are ignored.\n"
    "\n"
    "  selectedBytes      count  bytes selected for cleaning: the headline figure\n"
    "  quickCleanBytes    count  bytes a quick clean would free; above 0, the\n"
    "                            widget offers its quick-clean button\n"
    "  lastScan           date   when the scan ran: \"Updated ...\" on the small widget\n"
    "  allTimeFreedBytes  count  bytes freed by every clean so far: \"All-time: ...\"\n"
    "  days               array  bytes freed per day for the chart: one bar per\n"
    "                            element, in the order given, whatever the dates\n"
    "    date             date   a moment on that day\n"
    "    bytes            count  bytes freed that day\n"
    "\n"
    "A count is a whole JSON number from -9223372036854775808 to\n"
    "9223372036854775807; a fraction, a string or null is refused.\n"
    "\n"
    "A date is a JSON number of seconds since 2001-01-01 00:00:00 UTC, the\n"
    "reference date of the app's platform; it is not Unix time (seconds since\n"
    "1970). Fractions are allowed, and dates before 2001 are negative. To convert\n"
    "a Unix time, subtract 978307200:\n"
    "\n"
    "  echo $(( $(date +%s) - 978307200 ))                # now\n"
    "  echo $(( $(date -u -d 2026-01-01 +%s) - 978307200 ))  # 788918400\n"
    "\n"
    "A Unix time given as it is lies 31 years ahead, and the widget reads\n"
    "\"Updated in 31 years\".\n"
    "\n"
    "Example (scanned 1 January 2026, 00:00 UTC):\n"
    "\n"
    "  {\"selectedBytes\": 12400000000, \"quickCleanBytes\": 4100000000,\n"
    "   \"lastScan\": 788918400, \"allTimeFreedBytes\": 312000000000,\n"
    "   \"days\": [{\"date\": 788832000, \"bytes\": 0},\n"
    "            {\"date\": 788918400, \"bytes\": 2000000000}]}\n"
    "\n"
    "Options:\n"
    "  --as-text  store the JSON as a text value instead of data; the widget reads\n"
    "             only data, so it shows its empty state (for trying that state)\n";

// Looks at all the arguments, so --help wins wherever it stands, even behind a file name, and
// nothing is read or stored then.
bool asksForHelp(const Arguments& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

// A null result has already been reported on standard error; callers just return their failure
// status.
std::unique_ptr<foundation::NSUserDefaults> openSuite() {
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  if (!defaults) {
    std::fprintf(stderr, "mossgatectl: cannot open the defaults suite %s (no configuration directory?)\n",
                 std::string(mossgate::snapshotSuiteName()).c_str());
  }
  return defaults;
}

// The whole input, or why it could not be read.
mossgate::Result<std::string> readInput(const std::string& source) {
  std::ifstream file;
  std::istream* input = &std::cin;
  if (source != "-") {
    file.open(source, std::ios::binary);
    if (!file) return mossgate::Problem{"cannot open " + source};
    input = &file;
  }
  std::string bytes;
  char buffer[65536];
  while (input->read(buffer, sizeof buffer) || input->gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(input->gcount()));
    if (bytes.size() > kMaximumSnapshotBytes) {
      return mossgate::Problem{"input is larger than " + std::to_string(kMaximumSnapshotBytes) + " bytes"};
    }
  }
  if (input->bad()) return mossgate::Problem{"cannot read " + source};
  return bytes;
}

// Validates first: invalid input never reaches the suite, so the stored value
// stays as it was.
mossgate::Status write(const Arguments& arguments) {
  if (asksForHelp(arguments)) {
    std::fputs(kWriteHelp.data(), stdout);
    return {};
  }
  bool asText = false;
  std::optional<std::string> source;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == "--as-text" && !asText && !source) {
      asText = true;
    } else if (!source) {
      source = arguments[index];
    } else {
      return usage();
    }
  }
  if (!source) return usage();

  const auto input = readInput(*source);
  if (!input.ok()) {
    std::fprintf(stderr, "mossgatectl: snapshot not written: %s\n", input.problem().c_str());
    return input.failure();
  }
  const std::string& bytes = input.value();
  const mossgate::SnapshotDecodeResult decoded = mossgate::decodeWidgetSnapshot(bytes);
  if (!decoded.ok()) {
    std::fprintf(stderr, "mossgatectl: snapshot not written: invalid snapshot: %s\n",
                 decoded.error().description().c_str());
    return mossgate::Problem{"invalid snapshot: " + decoded.error().description()};
  }
  auto defaults = openSuite();
  if (!defaults) return mossgate::Problem{"cannot open the defaults suite"};
  const bool stored = asText ? defaults->setObject(std::string_view(bytes), mossgate::kSnapshotKey)
                             : defaults->setObject(foundation::Data(bytes.begin(), bytes.end()),
                                                   mossgate::kSnapshotKey);
  if (!stored) {
    std::fprintf(stderr, "mossgatectl: snapshot not written: cannot store it in %s\n",
                 defaults->databasePath().c_str());
    return mossgate::Problem{"cannot store it in " + defaults->databasePath()};
  }
  std::printf("stored %zu bytes as %s under \"%s\" in %s\n", bytes.size(), asText ? "text" : "data",
              std::string(mossgate::kSnapshotKey).c_str(), defaults->databasePath().c_str());
  return {};
}

mossgate::Status sample() {
  const auto& snapshot = mossgate::sampleEntry().snapshot;
  auto defaults = openSuite();
  if (!defaults || !snapshot) return mossgate::Problem{"no suite or no sample to write"};
  const std::string json = mossgate::encodeWidgetSnapshot(*snapshot);
  if (!defaults->setObject(foundation::Data(json.begin(), json.end()), mossgate::kSnapshotKey)) {
    std::fprintf(stderr, "mossgatectl: sample not written to %s\n", defaults->databasePath().c_str());
    return mossgate::Problem{"sample not written to " + defaults->databasePath()};
  }
  std::printf("stored a sample snapshot (%zu bytes) in %s\n", json.size(), defaults->databasePath().c_str());
  return {};
}

// Gives the date as UTC to the second, or "?" when it has no calendar form, so callers can print
// the result without a test.
std::string utcText(foundation::Date date) {
  // Any finite date decodes; only those a time_t can hold get a calendar date.
  const double sinceEpoch = date.timeIntervalSince1970();
  // Written as a negation so that NaN, for which both comparisons are false, is turned away too.
  // The bound also keeps the cast below within a 64-bit time_t, because converting a double that
  // does not fit is undefined.
  if (!(sinceEpoch > -1e17 && sinceEpoch < 1e17)) return "?";
  const auto seconds = static_cast<std::time_t>(sinceEpoch);
  std::tm parts{};
  // Still needed after the range test: 1e17 seconds is about 3.2 billion years, while tm_year is
  // an int that ends near 2.1 billion, and gmtime_r returns null for a year beyond it.
  if (::gmtime_r(&seconds, &parts) == nullptr) return "?";
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) > 0 ? text : "?";
}

// Why the widget would show its empty state, read the way the store reads.
std::string whyAbsent() {
  // Opens the suite directly and not through openSuite, because the reason belongs in the returned
  // text and not on standard error.
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  if (!defaults) return "the defaults suite cannot be opened";
  if (const auto bytes = defaults->dataForKey(mossgate::kSnapshotKey)) {
    const auto decoded = mossgate::decodeWidgetSnapshot(*bytes);
    // The provider found no snapshot a moment ago, yet the same key decodes now, so the value must
    // have changed between the two reads.
    return decoded.ok() ? "it changed while being read" : "the stored value does not decode: " +
                                                               decoded.error().description();
  }
  // Asked after the data lookup has failed; this is the state that `write --as-text` leaves
  // behind.
  if (defaults->stringForKey(mossgate::kSnapshotKey)) return "the value is stored as text, not as data";
  return "nothing is stored under \"" + std::string(mossgate::kSnapshotKey) + "\" in " + defaults->databasePath();
}

// Prints one timeline entry with the widget's own formatting functions. An entry without a
// snapshot gets the reason from whyAbsent, which reads the suite afresh.
void printEntry(const mossgate::ReclaimableEntry& entry) {
  std::printf("entry from %s\n", utcText(entry.date).c_str());
  if (!entry.snapshot) {
    std::printf("  no snapshot (the widget shows its empty state): %s\n", whyAbsent().c_str());
    return;
  }
  const mossgate::WidgetSnapshot& snapshot = *entry.snapshot;
  std::printf("  selected to clean   %s\n", mossgate::byteCountText(snapshot.selectedBytes).c_str());
  std::printf("  quick clean         %s\n", mossgate::byteCountText(snapshot.quickCleanBytes).c_str());
  std::printf("  updated             %s (%s)\n", mossgate::relativeTimeText(snapshot.lastScan).c_str(),
              utcText(snapshot.lastScan).c_str());
  std::printf("  all-time freed      %s\n", mossgate::byteCountText(snapshot.allTimeFreedBytes).c_str());
  std::printf("  freed per day       %zu days\n", snapshot.days.size());
  for (const auto& day : snapshot.days) {
    // The first ten characters are the calendar date, as in 2026-01-01. A "?" passes through
    // unchanged, because substr stops at the end of the text.
    std::printf("    %s  %s\n", utcText(day.date).substr(0, 10).c_str(), mossgate::byteCountText(day.bytes).c_str());
  }
}

// Asks the widget's own provider for a timeline, as WidgetKit would.
mossgate::Status show() {
  const mossgate::Provider provider;
  const widgetkit::TimelineProviderContext context{};
  bool present = false;
  provider.getTimeline(context, [&present](const widgetkit::Timeline<mossgate::ReclaimableEntry>& timeline) {
    std::printf("suite %s, key \"%s\"\n", std::string(mossgate::snapshotSuiteName()).c_str(),
                std::string(mossgate::kSnapshotKey).c_str());
    std::printf("timeline: %zu entry\n", timeline.entries.size());
    if (const auto reload = timeline.policy.date(); reload && !timeline.entries.empty()) {
      std::printf("reload after %s (%.0f s after the entry)\n", utcText(*reload).c_str(),
                  reload->timeIntervalSince(timeline.entries.front().date));
    }
    for (const auto& entry : timeline.entries) {
      printEntry(entry);
      present = present || entry.snapshot.has_value();
    }
  });
  if (!present) return mossgate::Problem{"no snapshot stored"};
  return {};
}

}  // namespace

mossgate::Status runSnapshot(const Arguments& arguments) {
  if (arguments.empty()) return usage();
  const std::string& action = arguments[0];
  if (action == "--help" || action == "-h") {
    std::fputs(kUsage.data(), stdout);
    return {};
  }
  if (action == "write") return write(arguments);
  if (action == "sample" && arguments.size() == 1) return sample();
  if (action == "show" && arguments.size() == 1) return show();
  return usage();
}

}  // namespace mossgatectl
