// Geometry of the widget's views from the laid-out tree, with a fixed-advance
// text measurer so every expected number can be worked out by hand.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/ui/fixed_advance_measurer.h"
#include "tests/widget/views/widget_tree.h"
#include "widget/format/figure_format.h"
#include "widget/views/freed_history_chart.h"

namespace mossgate {
namespace {

using testsupport::FixedAdvanceMeasurer;
using testsupport::layoutEntry;
using testsupport::ofKind;
using testsupport::texts;
using ui::LaidOutNode;
using ui::ViewKind;
using widgetkit::WidgetFamily;

constexpr WidgetFamily kSmall = WidgetFamily::systemSmall;
constexpr WidgetFamily kMedium = WidgetFamily::systemMedium;
const FixedAdvanceMeasurer kMeasurer;

// Noon UTC in mid-July, far from any daylight-saving change, so whole days
// step from one local date to the next in every time zone.
const foundation::Date kScan = foundation::Date::fromTimeIntervalSince1970(1784116800.0);
constexpr double kDay = 86400.0;

// A fresh snapshot whose history holds `dayBytes` on consecutive days, the
// last on the day of the scan.
WidgetSnapshot snapshotWith(std::int64_t quickCleanBytes, std::vector<std::int64_t> dayBytes = {}) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = quickCleanBytes;
  snapshot.lastScan = foundation::Date::now();
  snapshot.allTimeFreedBytes = 312'000'000'000;
  const double days = static_cast<double>(dayBytes.size());
  for (std::size_t i = 0; i < dayBytes.size(); ++i) {
    snapshot.days.push_back({snapshot.lastScan.addingTimeInterval((static_cast<double>(i) + 1 - days) * kDay),
                             dayBytes[i]});
  }
  return snapshot;
}

ReclaimableEntry entryWith(std::optional<WidgetSnapshot> snapshot) {
  return {foundation::Date::now(), std::move(snapshot)};
}

// The chart's bars: every shape in a medium layout without the button.
std::vector<const LaidOutNode*> bars(const LaidOutNode& root) { return ofKind(root, ViewKind::shape); }

// The bar row: the fixed-height frame that holds the bars' stack.
const LaidOutNode& barRow(const LaidOutNode& root) {
  const auto frames = testsupport::findAll(root, [](const LaidOutNode& n) {
    return n.kind == ViewKind::frame && !n.children.empty() && n.children[0].kind == ViewKind::hstack &&
           std::abs(n.frame.height - kChartRowHeight) < 1e-9;
  });
  EXPECT_EQ(frames.size(), 1u);
  return *frames.at(0);
}

// Catches bars not proportional to the largest day, stubs below 3 points, or
// zero and negative days drawn green.
TEST(FreedHistoryChart, BarHeightsAreScaledToTheLargestDay) {
  struct Case {
    std::vector<std::int64_t> days;
    std::vector<double> heights;
  } cases[] = {
      {{100, 1}, {52, 3}},            // 0.52 is raised to the stub
      {{0, 0, 0}, {3, 3, 3}},         // nothing freed: stubs only
      {{1, 0}, {52, 3}},              // a maximum of exactly 1
      {{-5, 10}, {3, 52}},            // negative drawn as zero
      {{50, 100, 25}, {26, 52, 13}},  // proportional
      {{7}, {52}},                    // one day fills the row's height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.days));
    const LaidOutNode root = layoutEntry(entryWith(snapshotWith(0, c.days)), kMedium, kMeasurer).root;
    const auto shapes = bars(root);
    ASSERT_EQ(shapes.size(), c.heights.size());
    const double rowBottom = barRow(root).frame.maxY();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(shapes[i]->frame.height, c.heights[i], 1e-9);
      EXPECT_NEAR(shapes[i]->frame.maxY(), rowBottom, 1e-9);
      EXPECT_EQ(shapes[i]->fill->description(), c.days[i] > 0 ? "green.gradient" : "quaternary");
      EXPECT_EQ(shapes[i]->radii, (ui::CornerRadii{1.5, 0, 0, 1.5}));
    }
  }
}

// Catches slots sized by the number of entries (one day as one wide block),
// gaps other than 2 points, or days placed by list position instead of date.
TEST(FreedHistoryChart, ThirtyEqualSlotsTwoPointsApartPlacedByDate) {
  for (std::size_t count : {1u, 30u, 40u}) {
    SCOPED_TRACE(count);
    const LaidOutNode root =
        layoutEntry(entryWith(snapshotWith(0, std::vector<std::int64_t>(count, 5))), kMedium, kMeasurer).root;
    const auto shapes = bars(root);
    const std::size_t drawn = std::min<std::size_t>(count, kChartDays);
    ASSERT_EQ(shapes.size(), drawn);
    const ui::Rect row = barRow(root).frame;
    const double width = (row.width - 2.0 * (kChartDays - 1)) / kChartDays;
    for (std::size_t i = 0; i < drawn; ++i) {
      const double slot = static_cast<double>(kChartDays - drawn + i);
      EXPECT_NEAR(shapes[i]->frame.width, width, 1e-6);
      EXPECT_NEAR(shapes[i]->frame.x, row.x + slot * (width + 2.0), 1e-6);
    }
    EXPECT_NEAR(shapes.back()->frame.maxX(), row.maxX(), 1e-6);
    EXPECT_EQ(texts(root, "FREED \u00B7 30 DAYS").size(), 1u);
  }
}

// Catches a history read in list order: entries go to the slot of their
// local day within the 30 days ending on the scan's day, days of one date
// add up, and what lies outside the window (or is negative) counts nothing.
TEST(FreedHistoryChart, SlotsFollowTheDatesOfTheThirtyDaysBeforeTheScan) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, std::int64_t>> days;  // days before the scan, bytes
    std::vector<std::pair<std::size_t, std::int64_t>> slots;  // filled slots, all others empty
  } cases[] = {
      {"empty", {}, {}},
      {"the scan's day", {{0, 7}}, {{29, 7}}},
      {"unsorted", {{0, 3}, {29, 1}, {10, 2}}, {{0, 1}, {19, 2}, {29, 3}}},
      {"one date twice", {{2, 4}, {2, 5}}, {{27, 9}}},
      {"stale: 60 to 89 days old", {{60, 1}, {75, 2}, {89, 3}}, {}},
      {"after the scan", {{-1, 8}}, {}},
      {"negative", {{1, -5}}, {{28, 0}}},
      {"saturating", {{1, INT64_MAX}, {1, INT64_MAX}}, {{28, INT64_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetSnapshot snapshot;
    snapshot.lastScan = kScan;
    for (const auto& [daysBefore, bytes] : c.days) snapshot.days.push_back({kScan.addingTimeInterval(-daysBefore * kDay), bytes});
    ChartSlots expected;
    for (const auto& [slot, bytes] : c.slots) expected[slot] = bytes;
    EXPECT_EQ(chartSlots(snapshot), expected);
  }
}

// Catches histories of any length or order breaking the card: the chart
// stays in its frame with at most 30 slots, and the figure inside the card.
TEST(FreedHistoryChart, AnyHistoryKeepsTheCardWhole) {
  struct Case {
    const char* what;
    std::size_t count;
    double step;  // days between entries, back from the scan
  } cases[] = {{"none", 0, 1}, {"one", 1, 1}, {"31", 31, 1}, {"200", 200, 1}, {"1000", 1000, 1},
               {"unsorted", 200, -7}, {"duplicated", 300, 0}, {"stale", 30, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetSnapshot snapshot = snapshotWith(0);
    for (std::size_t i = 0; i < c.count; ++i) {
      const double back = c.step < 0 ? static_cast<double>((i * 37) % 90) : static_cast<double>(i) * c.step;
      snapshot.days.push_back({snapshot.lastScan.addingTimeInterval(-back * kDay), 1'000'000'000});
    }
    const ui::LayoutResult result = layoutEntry(entryWith(snapshot), kMedium, kMeasurer);
    const ui::Rect card{0, 0, 364, 170};
    const ui::Rect row = barRow(result.root).frame;
    EXPECT_LE(bars(result.root).size(), static_cast<std::size_t>(kChartDays));
    for (const LaidOutNode* bar : bars(result.root)) {
      EXPECT_GE(bar->frame.x, row.x - 1e-6);
      EXPECT_LE(bar->frame.maxX(), row.maxX() + 1e-6);
      EXPECT_GT(bar->frame.width, 0.0);
    }
    const auto figure = texts(result.root, byteCountText(12'400'000'000));
    ASSERT_EQ(figure.size(), 1u);
    EXPECT_GE(figure[0]->frame.x, card.x);
    EXPECT_LE(figure[0]->frame.maxX(), card.maxX());
    EXPECT_GE(row.x, card.x);
    EXPECT_LE(row.maxX(), card.maxX());
  }
}

// Catches the figures shown as stored when no scan can produce them: a
// negative size, or a scan dated past now ("in 3,168,873,… years").
TEST(ShownFigures, ImpossibleValuesShowAsTheNearestPossibleOnes) {
  WidgetSnapshot snapshot = snapshotWith(0);
  snapshot.selectedBytes = -5'000'000;
  snapshot.allTimeFreedBytes = INT64_MIN;
  snapshot.lastScan = foundation::Date{1e308};
  for (WidgetFamily family : {kSmall, kMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const LaidOutNode root = layoutEntry(entryWith(snapshot), family, kMeasurer).root;
    for (const LaidOutNode* text : ofKind(root, ViewKind::text)) {
      for (const char* impossible : {"-5", "-9", "\u2212"}) EXPECT_EQ(text->text.find(impossible), std::string::npos) << text->text;
      EXPECT_EQ(text->text.find("year"), std::string::npos) << text->text;
    }
    EXPECT_EQ(texts(root, byteCountText(0)).size(), 1u);
  }
}

// Catches old figures passed off as current: past a day the card names the
// scan's age, and not before.
TEST(ShownFigures, AScanOlderThanADayIsNamed) {
  const struct {
    double hoursAgo;
    bool named;
  } cases[] = {{0, false}, {23, false}, {25, true}, {24 * 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hoursAgo);
    WidgetSnapshot snapshot = snapshotWith(1);
    snapshot.lastScan = foundation::Date::now().addingTimeInterval(-c.hoursAgo * 3600.0);
    for (WidgetFamily family : {kSmall, kMedium}) {
      const LaidOutNode root = layoutEntry(entryWith(snapshot), family, kMeasurer).root;
      const auto notice = texts(root, "Scanned ");
      ASSERT_EQ(notice.size(), c.named ? 1u : 0u);
      if (c.named) {
        EXPECT_EQ(notice[0]->foreground->description(), "secondary");
      }
    }
  }
}

// Catches the scale maximum falling below 1 (a division by zero or a sign
// flip for empty or non-positive histories).
TEST(FreedHistoryChart, ScaleMaximumIsNeverBelowOne) {
  ChartSlots slots;
  EXPECT_EQ(chartScaleMaximum(slots), 1);
  slots[0] = 0;
  EXPECT_EQ(chartScaleMaximum(slots), 1);
  slots[3] = 9'000'000'000;
  slots[4] = 3;
  EXPECT_EQ(chartScaleMaximum(slots), 9'000'000'000);
}

// Catches the two button forms swapped or given the wrong sizes, paddings,
// capsule fill or link.
TEST(QuickCleanButton, FormsHaveTheirSizesPaddingsAndLink) {
  struct Case {
    WidgetFamily family;
    std::string label;
    double symbolSize, textSize, horizontal, vertical;
  } cases[] = {{kSmall, "Clean ", 9, 10, 8, 4}, {kMedium, "Quick Clean ", 10, 11, 10, 5}};
  const std::int64_t bytes = 12'400'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LaidOutNode root = layoutEntry(entryWith(snapshotWith(bytes)), c.family, kMeasurer).root;
    const auto links = ofKind(root, ViewKind::link);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->link, "mossgate://quickclean");
    const LaidOutNode& background = links[0]->children.at(0);
    const LaidOutNode& capsule = background.children.at(0);
    EXPECT_EQ(capsule.shape, ui::ShapeKind::capsule);
    EXPECT_EQ(capsule.fill->description(), "green.opacity(0.18)");
    const auto stacks = ofKind(background, ViewKind::hstack);
    ASSERT_EQ(stacks.size(), 1u);
    const ui::Rect label = stacks[0]->frame;
    EXPECT_NEAR(label.x - capsule.frame.x, c.horizontal, 1e-9);
    EXPECT_NEAR(capsule.frame.maxX() - label.maxX(), c.horizontal, 1e-9);
    EXPECT_NEAR(label.y - capsule.frame.y, c.vertical, 1e-9);
    EXPECT_NEAR(capsule.frame.maxY() - label.maxY(), c.vertical, 1e-9);
    EXPECT_EQ(links[0]->frame, capsule.frame);

    const auto symbol = ofKind(*stacks[0], ViewKind::image);
    ASSERT_EQ(symbol.size(), 1u);
    EXPECT_EQ(symbol[0]->text, "sparkles");
    EXPECT_DOUBLE_EQ(symbol[0]->fontSize, c.symbolSize);
    EXPECT_EQ(symbol[0]->foreground->description(), "green");
    const auto text = texts(*stacks[0], c.label);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0]->text, c.label + byteCountText(bytes));
    EXPECT_DOUBLE_EQ(text[0]->fontSize, c.textSize);
    EXPECT_EQ(text[0]->foreground->description(), "green");
    EXPECT_NEAR(text[0]->frame.x - symbol[0]->frame.maxX(), 4.0, 1e-9);
  }
}

// Catches a button label that wraps, or truncates before 70 % of its size.
TEST(QuickCleanButton, LabelShrinksToSeventyPercentThenTruncatesOnOneLine) {
  const FixedAdvanceMeasurer wide(1.5);
  const LaidOutNode root = layoutEntry(entryWith(snapshotWith(12'400'000'000)), kSmall, wide).root;
  const auto label = texts(root, "Clean ");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_NEAR(label[0]->fontSize, 7.0, 1e-9);
  EXPECT_TRUE(label[0]->truncated);
  EXPECT_EQ(label[0]->lineCount, 1);
}

// Catches a headline that wraps, truncates too early or shrinks below 60 %.
TEST(Headline, ShrinksToSixtyPercentThenTruncatesOnOneLine) {
  const std::string figure = byteCountText(12'400'000'000);
  const double characters = static_cast<double>(FixedAdvanceMeasurer::countCharacters(figure));
  struct Case {
    WidgetFamily family;
    double size;
    double advance;
  } cases[] = {{kSmall, 30, 0.5}, {kSmall, 30, 0.8}, {kSmall, 30, 1.5}, {kMedium, 28, 0.5}, {kMedium, 28, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " at advance " << c.advance);
    const FixedAdvanceMeasurer measurer(c.advance);
    const ui::LayoutResult result = layoutEntry(entryWith(snapshotWith(0, {1})), c.family, measurer);
    const auto headline = texts(result.root, figure);
    ASSERT_EQ(headline.size(), 1u);
    const double natural = characters * c.advance * c.size;
    const double room = headline[0]->frame.width;
    EXPECT_EQ(headline[0]->lineCount, 1);
    EXPECT_EQ(headline[0]->foreground->description(), "primary");
    if (natural <= room + 1e-6) {
      EXPECT_DOUBLE_EQ(headline[0]->fontSize, c.size);
    } else {
      EXPECT_NEAR(headline[0]->fontSize, std::max(0.6 * c.size, c.size * room / natural), 1e-3);
    }
    EXPECT_GE(headline[0]->fontSize, 0.6 * c.size - 1e-9);
    EXPECT_EQ(headline[0]->truncated, natural * 0.6 > room + 1e-6);
  }
}

// Catches a medium layout whose chart loses its width to an overlong summary,
// or that does not fill the content width with the 16-point gap.
TEST(MediumLayout, ChartKeepsTheWidthTheSummaryLeaves) {
  // Wide enough that the headline truncates even at 60 %.
  const FixedAdvanceMeasurer wide(1.5);
  const ui::LayoutResult result = layoutEntry(entryWith(snapshotWith(0, {1, 2})), kMedium, wide);
  const LaidOutNode& stack = result.root;
  ASSERT_EQ(stack.kind, ViewKind::hstack);
  ASSERT_EQ(stack.children.size(), 2u);
  const ui::Rect summary = stack.children[0].frame;
  const ui::Rect chart = stack.children[1].frame;
  EXPECT_NEAR(stack.frame.x, 16.0, 1e-9);
  EXPECT_NEAR(stack.frame.width, 332.0, 1e-9);
  EXPECT_NEAR(chart.x - summary.maxX(), 16.0, 1e-9);
  EXPECT_NEAR(chart.maxX(), 348.0, 1e-9);
  EXPECT_GT(chart.width, 100.0);
  const auto headline = texts(stack, byteCountText(12'400'000'000));
  ASSERT_EQ(headline.size(), 1u);
  EXPECT_TRUE(headline[0]->truncated);
  EXPECT_LE(headline[0]->frame.maxX(), summary.maxX() + 1e-9);
}

// Catches the compact layout centring a short figure instead of hugging the
// left edge, or not spanning the widget's width.
TEST(CompactLayout, FillsTheWidthAndHugsTheLeadingEdge) {
  const ui::LayoutResult result = layoutEntry(entryWith(snapshotWith(0)), kSmall, kMeasurer);
  EXPECT_EQ(result.root.kind, ViewKind::frame);
  EXPECT_EQ(result.root.frame, (ui::Rect{16, 16, 138, 138}));
  const LaidOutNode& stack = result.root.children.at(0);
  EXPECT_EQ(stack.frame.x, 16.0);
  EXPECT_EQ(stack.frame.height, 138.0);
  for (const LaidOutNode& child : stack.children) {
    if (child.kind != ViewKind::spacer) {
      EXPECT_DOUBLE_EQ(child.frame.x, 16.0) << ui::kindName(child.kind);
    }
  }
  // The spacers share the free height equally: header on top, footer at the bottom.
  const auto spacers = ofKind(stack, ViewKind::spacer);
  ASSERT_EQ(spacers.size(), 2u);
  EXPECT_NEAR(spacers[0]->frame.height, spacers[1]->frame.height, 1e-9);
  EXPECT_DOUBLE_EQ(stack.children.front().frame.y, 16.0);
  EXPECT_NEAR(stack.children.back().frame.maxY(), 154.0, 1e-9);
  EXPECT_NEAR(stack.children[2].frame.y, spacers[0]->frame.maxY() + 2.0, 1e-9);
}

// Catches the empty state not wrapping, not centred, or missing its header.
TEST(EmptyState, WrapsAndIsCentredInBothFamilies) {
  for (WidgetFamily family : {kSmall, kMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const ui::LayoutResult result = layoutEntry(entryWith(std::nullopt), family, kMeasurer);
    const auto message = texts(result.root, "Open Mossgate and run a scan to see your reclaimable space here.");
    ASSERT_EQ(message.size(), 1u);
    const ui::Size size = widgetkit::familySize(family);
    EXPECT_NEAR(message[0]->frame.x + message[0]->frame.width / 2, size.width / 2, 1e-9);
    EXPECT_NEAR(result.root.frame.y + result.root.frame.height / 2, size.height / 2, 1e-9);
    EXPECT_EQ(message[0]->multilineAlignment, ui::TextAlignment::center);
    EXPECT_EQ(message[0]->foreground->description(), "secondary");
    if (family == kSmall) {
      EXPECT_GT(message[0]->lineCount, 1);
    }
    EXPECT_EQ(texts(result.root, "Mossgate").size(), 1u);
    EXPECT_EQ(result.widgetURL, "mossgate://open");
  }
}

// Catches the wrong state for a family or snapshot (an all-zero snapshot must
// still get a layout), and the widget URL missing from any state.
TEST(EntryView, ChoosesTheStateFromSnapshotAndFamily) {
  WidgetSnapshot zero;
  struct Case {
    std::optional<WidgetSnapshot> snapshot;
    WidgetFamily family;
    bool empty, chart;
  } cases[] = {
      {std::nullopt, kSmall, true, false}, {std::nullopt, kMedium, true, false},
      {snapshotWith(0, {1}), kSmall, false, false}, {snapshotWith(0, {1}), kMedium, false, true},
      {zero, kSmall, false, false}, {zero, kMedium, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << widgetkit::familyName(c.family) << (c.snapshot ? " snapshot" : " none"));
    const ui::LayoutResult result = layoutEntry(entryWith(c.snapshot), c.family, kMeasurer);
    EXPECT_EQ(texts(result.root, "Open Mossgate").size(), c.empty ? 1u : 0u);
    EXPECT_EQ(texts(result.root, "selected to clean").size(), c.empty ? 0u : 1u);
    EXPECT_EQ(texts(result.root, "FREED").size(), c.chart ? 1u : 0u);
    EXPECT_EQ(result.widgetURL, "mossgate://open");
  }
}

// Catches the footer chosen by the wrong sign of quickCleanBytes, or the
// families' footers swapped.
TEST(Footer, QuickCleanOnlyForPositiveBytesOtherwiseTheFamilysLine) {
  struct Case {
    WidgetFamily family;
    std::int64_t quickClean;
    std::string footer;  // the start of the text footer, empty for the button
  } cases[] = {
      {kSmall, 0, "Updated "}, {kSmall, -5, "Updated "}, {kSmall, 1, ""},
      {kMedium, 0, "All-time: " + byteCountText(312'000'000'000)}, {kMedium, -1, "All-time: "}, {kMedium, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << widgetkit::familyName(c.family) << " " << c.quickClean);
    const LaidOutNode root = layoutEntry(entryWith(snapshotWith(c.quickClean)), c.family, kMeasurer).root;
    const auto links = ofKind(root, ViewKind::link);
    if (c.footer.empty()) {
      EXPECT_EQ(links.size(), 1u);
      EXPECT_TRUE(texts(root, "Updated ").empty());
      EXPECT_TRUE(texts(root, "All-time: ").empty());
    } else {
      EXPECT_TRUE(links.empty());
      const auto footer = texts(root, c.footer);
      ASSERT_EQ(footer.size(), 1u);
      EXPECT_EQ(footer[0]->foreground->description(), "tertiary");
      EXPECT_EQ(footer[0]->lineCount, 1);
      EXPECT_DOUBLE_EQ(footer[0]->fontSize, ui::Font::caption2().pointSize());
    }
  }
}

}  // namespace
}  // namespace mossgate
