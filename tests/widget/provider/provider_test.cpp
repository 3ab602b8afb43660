// Runs in a private root (tests/support): the suite the provider reads lives
// in a scratch configuration directory.

#include "widget/provider/provider.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ns_user_defaults.h"
#include "tests/support/file_tree.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

namespace mossgate {
namespace {

constexpr std::int64_t kSampleBytes = 12'400'000'000;
constexpr std::int64_t kSampleFreed = 312'000'000'000;
// Generous room for the time between two clock readings under sanitizers.
constexpr double kClockSlack = 5.0;

const std::string kStored =
    R"({"selectedBytes":7,"quickCleanBytes":8,"lastScan":1,"allTimeFreedBytes":9,"days":[{"date":1,"bytes":2}]})";

class ProviderTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/provider-test"};
  Provider provider;
  widgetkit::TimelineProviderContext real{false, widgetkit::WidgetFamily::systemSmall, {170, 170}};
  widgetkit::TimelineProviderContext preview{true, widgetkit::WidgetFamily::systemMedium, {364, 170}};

  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1), 0); }
  void TearDown() override { (void)::unsetenv("XDG_CONFIG_HOME"); }

  static void storeValidSnapshot() {
    auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
    ASSERT_NE(defaults, nullptr);
    ASSERT_TRUE(defaults->setObject(foundation::Data(kStored.begin(), kStored.end()), kSnapshotKey));
  }

  // Runs a request and checks its completion ran exactly once on this thread.
  template <class Answer, class Request>
  Answer answerOf(Request request) {
    std::vector<Answer> answers;
    const auto caller = std::this_thread::get_id();
    request([&](Answer answer) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      answers.push_back(std::move(answer));
    });
    EXPECT_EQ(answers.size(), 1u);
    return answers.at(0);
  }
  ReclaimableEntry snapshotAnswer(const widgetkit::TimelineProviderContext& context) {
    return answerOf<ReclaimableEntry>([&](const auto& completion) { provider.getSnapshot(context, completion); });
  }
  widgetkit::Timeline<ReclaimableEntry> timelineAnswer() {
    return answerOf<widgetkit::Timeline<ReclaimableEntry>>(
        [&](const auto& completion) { provider.getTimeline(real, completion); });
  }
};

void expectSample(const ReclaimableEntry& entry) {
  ASSERT_TRUE(entry.snapshot.has_value());
  EXPECT_EQ(entry.snapshot->selectedBytes, kSampleBytes);
  EXPECT_EQ(entry.snapshot->quickCleanBytes, kSampleBytes);
  EXPECT_EQ(entry.snapshot->allTimeFreedBytes, kSampleFreed);
}

// Catches a placeholder that reads the (empty) suite and comes back without
// a snapshot, which would draw the empty state instead of sample content.
TEST_F(ProviderTest, PlaceholderIsTheSampleWhenNothingIsStored) { expectSample(provider.placeholder(real)); }

// Catches a preview that shows the user's stored data instead of the sample.
TEST_F(ProviderTest, PreviewIsTheSampleEvenWithAStoredSnapshot) {
  storeValidSnapshot();
  expectSample(snapshotAnswer(preview));
}

// Catches a real snapshot request that answers with the sample or a stale date.
TEST_F(ProviderTest, RealSnapshotIsTheStoredOneDatedNow) {
  storeValidSnapshot();
  const auto before = foundation::Date::now();
  const ReclaimableEntry entry = snapshotAnswer(real);
  ASSERT_TRUE(entry.snapshot.has_value());
  EXPECT_EQ(entry.snapshot->selectedBytes, 7);
  EXPECT_GE(entry.date, before);
  EXPECT_LE(entry.date, foundation::Date::now());
}

// Catches a timeline with future entries, a missing entry when nothing is
// stored, or a reload other than one hour after the request.
TEST_F(ProviderTest, TimelineIsOneEntryReloadedAnHourLater) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "snapshot stored" : "nothing stored");
    if (stored) storeValidSnapshot();
    const auto before = foundation::Date::now();
    const auto timeline = timelineAnswer();
    const auto after = foundation::Date::now();

    ASSERT_EQ(timeline.entries.size(), 1u);
    const ReclaimableEntry& entry = timeline.entries[0];
    EXPECT_GE(entry.date, before);
    EXPECT_LE(entry.date, after);
    EXPECT_EQ(entry.snapshot.has_value(), stored);
    if (stored) {
      EXPECT_EQ(entry.snapshot->allTimeFreedBytes, 9);
    }

    EXPECT_EQ(timeline.policy.kind(), widgetkit::TimelineReloadPolicy::Kind::after);
    ASSERT_TRUE(timeline.policy.date().has_value());
    EXPECT_GE(*timeline.policy.date(), entry.date.addingTimeInterval(3600.0));
    EXPECT_LE(*timeline.policy.date(), after.addingTimeInterval(3600.0));
  }
}

// Catches a sample with the wrong shape: day count, order, spacing, which
// days carry amounts and the range those amounts are drawn from.
TEST_F(ProviderTest, SampleHoldsThirtyDaysOldestFirst) {
  const ReclaimableEntry& entry = sampleEntry();
  ASSERT_TRUE(entry.snapshot.has_value());
  const auto& days = entry.snapshot->days;
  ASSERT_EQ(days.size(), 30u);
  for (std::size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 4 == 0) {
      EXPECT_GE(days[i].bytes, 1'000'000'000);
      EXPECT_LE(days[i].bytes, 9'000'000'000);
    } else {
      EXPECT_EQ(days[i].bytes, 0);
    }
    if (i > 0) {
      EXPECT_NEAR(days[i].date.timeIntervalSince(days[i - 1].date), 86400.0, kClockSlack);
    }
  }
  EXPECT_NEAR(days.back().date.timeIntervalSince(entry.date), 0.0, kClockSlack);
  EXPECT_NEAR(entry.snapshot->lastScan.timeIntervalSince(entry.date), 0.0, kClockSlack);
}

// Catches a sample rebuilt per request (new dates, new random amounts), or
// built more than once when several threads ask for the first time together.
TEST_F(ProviderTest, SampleIsBuiltOnceUnderConcurrentFirstUse) {
  constexpr int kThreads = 8;
  std::vector<ReclaimableEntry> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { seen[static_cast<std::size_t>(t)] = provider.placeholder(real); });
    }
  }
  seen.push_back(snapshotAnswer(preview));
  for (const ReclaimableEntry& entry : seen) {
    ASSERT_TRUE(entry.snapshot.has_value());
    EXPECT_EQ(entry.date, seen[0].date);
    ASSERT_EQ(entry.snapshot->days.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
      EXPECT_EQ(entry.snapshot->days[i].bytes, seen[0].snapshot->days[i].bytes);
      EXPECT_EQ(entry.snapshot->days[i].date, seen[0].snapshot->days[i].date);
    }
  }
}

// Catches a sample the JSON form cannot carry: encoded and decoded again it
// keeps its five values and its 30 days.
TEST_F(ProviderTest, SampleSurvivesEncodingAndDecoding) {
  const WidgetSnapshot& sample = *sampleEntry().snapshot;
  const SnapshotDecodeResult decoded = decodeWidgetSnapshot(encodeWidgetSnapshot(sample));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  const WidgetSnapshot& again = decoded.snapshot();
  EXPECT_EQ(again.selectedBytes, sample.selectedBytes);
  EXPECT_EQ(again.quickCleanBytes, sample.quickCleanBytes);
  EXPECT_EQ(again.lastScan, sample.lastScan);
  EXPECT_EQ(again.allTimeFreedBytes, sample.allTimeFreedBytes);
  ASSERT_EQ(again.days.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(again.days[i].date, sample.days[i].date);
    EXPECT_EQ(again.days[i].bytes, sample.days[i].bytes);
  }
}

}  // namespace
}  // namespace mossgate
