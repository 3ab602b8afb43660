// Geometry of the widget's views from the laid-out tree, with a fixed-advance
// text measurer so every expected number can be worked out by hand.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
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

WidgetSnapshot snapshotWith(std::int64_t quickCleanBytes, std::vector<std::int64_t> dayBytes = {}) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = quickCleanBytes;
  snapshot.lastScan = foundation::Date::now();
  snapshot.allTimeFreedBytes = 312'000'000'000;
  double date = 0;
  for (std::int64_t bytes : dayBytes) snapshot.days.push_back({foundation::Date{date += 86400}, bytes});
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
      {{7}, {52}},                    // one day fills the row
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

// Catches unequal bar widths, gaps other than 2 points, or a row that does
// not reach both ends of the chart column.
TEST(FreedHistoryChart, BarsShareTheRowEquallyTwoPointsApart) {
  for (std::size_t count : {1u, 30u, 40u}) {
    SCOPED_TRACE(count);
    const LaidOutNode root =
        layoutEntry(entryWith(snapshotWith(0, std::vector<std::int64_t>(count, 5))), kMedium, kMeasurer).root;
    const auto shapes = bars(root);
    ASSERT_EQ(shapes.size(), count);
    const ui::Rect row = barRow(root).frame;
    const double width = (row.width - 2.0 * static_cast<double>(count - 1)) / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_NEAR(shapes[i]->frame.width, width, 1e-6);
      EXPECT_NEAR(shapes[i]->frame.x, row.x + static_cast<double>(i) * (width + 2.0), 1e-6);
    }
    EXPECT_NEAR(shapes.back()->frame.maxX(), row.maxX(), 1e-6);
    EXPECT_EQ(texts(root, "FREED \u00B7 30 DAYS").size(), 1u);
  }
}

// Catches an empty history collapsing the row.
TEST(FreedHistoryChart, EmptyHistoryKeepsCaptionAndA52PointRow) {
  const LaidOutNode root = layoutEntry(entryWith(snapshotWith(0)), kMedium, kMeasurer).root;
  EXPECT_TRUE(bars(root).empty());
  EXPECT_DOUBLE_EQ(barRow(root).frame.height, 52.0);
  const auto caption = texts(root, "FREED \u00B7 30 DAYS");
  ASSERT_EQ(caption.size(), 1u);
  EXPECT_DOUBLE_EQ(caption[0]->fontSize, 8.0);
  EXPECT_EQ(caption[0]->foreground->description(), "secondary");
  // Caption, 4 points, then the row.
  EXPECT_NEAR(barRow(root).frame.y, caption[0]->frame.maxY() + 4.0, 1e-9);
}

// Catches the scale maximum falling below 1 (a division by zero or a sign
// flip for empty or non-positive histories).
TEST(FreedHistoryChart, ScaleMaximumIsNeverBelowOne) {
  using Days = std::vector<WidgetSnapshot::DayTotal>;
  EXPECT_EQ(chartScaleMaximum(Days{}), 1);
  EXPECT_EQ(chartScaleMaximum(Days{{{}, -7}, {{}, 0}}), 1);
  EXPECT_EQ(chartScaleMaximum(Days{{{}, 9'000'000'000}, {{}, 3}}), 9'000'000'000);
}

// A snapshot scanned now whose history holds (days after the scan, bytes)
// entries in the order given.
WidgetSnapshot datedHistory(std::vector<std::pair<double, std::int64_t>> days) {
  WidgetSnapshot snapshot = snapshotWith(0);
  for (const auto& [daysAfterScan, bytes] : days) {
    snapshot.days.push_back({snapshot.lastScan.addingTimeInterval(daysAfterScan * 86400.0), bytes});
  }
  return snapshot;
}

// The bars' heights, left to right.
std::vector<double> barHeights(const WidgetSnapshot& snapshot) {
  const LaidOutNode root = layoutEntry(entryWith(snapshot), kMedium, kMeasurer).root;
  std::vector<double> heights;
  for (const LaidOutNode* bar : bars(root)) heights.push_back(bar->frame.height);
  return heights;
}

// Catches a chart that reads dates: a history dated one day apart from the
// scan's own day on is still one bar per entry, scaled to the largest, with
// nothing summed, moved or left out.
TEST(FreedHistoryChart, HistoryFromTheScansDayOnIsOneBarPerEntry) {
  EXPECT_EQ(barHeights(datedHistory({{0, 100}, {1, 1}, {2, 0}, {3, -5}})), (std::vector<double>{52, 3, 3, 3}));
}

// Catches more than 30 entries cut, merged or squeezed into 30 slots, or a
// caption that counts the entries.
TEST(FreedHistoryChart, FortyEntriesGiveFortyBarsUnderTheThirtyDayCaption) {
  const LaidOutNode root =
      layoutEntry(entryWith(snapshotWith(0, std::vector<std::int64_t>(40, 5))), kMedium, kMeasurer).root;
  EXPECT_EQ(bars(root).size(), 40u);
  const auto caption = texts(root, "FREED");
  ASSERT_EQ(caption.size(), 1u);
  EXPECT_EQ(caption[0]->text, "FREED \u00B7 30 DAYS");
}

// Catches entries of one date added up into one bar.
TEST(FreedHistoryChart, TwoEntriesWithTheSameDateAreTwoBars) {
  EXPECT_EQ(barHeights(datedHistory({{-1, 50}, {-1, 100}})), (std::vector<double>{26, 52}));
}

// Catches a history sorted by date before it is drawn.
TEST(FreedHistoryChart, EntriesOutOfDateOrderAreDrawnInListOrder) {
  EXPECT_EQ(barHeights(datedHistory({{0, 100}, {-2, 50}, {-1, 25}, {-29, 0}})),
            (std::vector<double>{52, 26, 13, 3}));
}

// Catches a negative count drawn green, as a bar below the line, scaled, or
// left out.
TEST(FreedHistoryChart, ANegativeCountIsAFaintThreePointStub) {
  for (const std::int64_t negative : {std::int64_t{-1}, std::int64_t{-5'000'000'000}, INT64_MIN}) {
    SCOPED_TRACE(negative);
    const LaidOutNode root = layoutEntry(entryWith(snapshotWith(0, {negative, 8})), kMedium, kMeasurer).root;
    const auto shapes = bars(root);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_DOUBLE_EQ(shapes[0]->frame.height, 3.0);
    EXPECT_EQ(shapes[0]->fill->description(), "quaternary");
    EXPECT_NEAR(shapes[0]->frame.maxY(), shapes[1]->frame.maxY(), 1e-9);
  }
}

// Catches bars whose dates decide their place: entries dated years apart,
// before 2001 or far in the future sit side by side, one per entry.
TEST(FreedHistoryChart, DatesDoNotPlaceTheBars) {
  WidgetSnapshot snapshot = snapshotWith(0);
  for (const double date : {1e12, -1e9, 0.0, 788918400.0}) snapshot.days.push_back({foundation::Date{date}, 10});
  const LaidOutNode root = layoutEntry(entryWith(snapshot), kMedium, kMeasurer).root;
  const auto shapes = bars(root);
  ASSERT_EQ(shapes.size(), 4u);
  for (std::size_t i = 1; i < shapes.size(); ++i) {
    EXPECT_NEAR(shapes[i]->frame.x - shapes[i - 1]->frame.maxX(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(shapes[i]->frame.height, 52.0);
  }
}

// Catches a history too long for the row pushing the summary column off the
// card: with a thousand entries the bars keep to the chart's column and the
// header, figure and footer stay where they are without a history.
TEST(FreedHistoryChart, AThousandEntriesKeepTheSummaryColumnInPlace) {
  const WidgetSnapshot plain = snapshotWith(0, {1, 2});
  const WidgetSnapshot thousand = snapshotWith(0, std::vector<std::int64_t>(1000, 1'000'000'000));
  const LaidOutNode expected = layoutEntry(entryWith(plain), kMedium, kMeasurer).root;
  const LaidOutNode root = layoutEntry(entryWith(thousand), kMedium, kMeasurer).root;
  ASSERT_EQ(root.kind, ViewKind::hstack);
  EXPECT_EQ(root.frame, expected.frame);
  EXPECT_EQ(root.children.at(0).frame, expected.children.at(0).frame);
  EXPECT_EQ(root.children.at(1).frame, expected.children.at(1).frame);
  for (const std::string& text : {std::string("Mossgate"), byteCountText(12'400'000'000), std::string("All-time: ")}) {
    SCOPED_TRACE(text);
    const auto shown = texts(root, text);
    const auto unchanged = texts(expected, text);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_EQ(shown[0]->frame, unchanged[0]->frame);
  }
  EXPECT_EQ(bars(root).size(), 1000u);
  EXPECT_DOUBLE_EQ(barRow(root).frame.height, 52.0);
  EXPECT_LE(barRow(root).frame.maxX(), root.children.at(1).frame.maxX() + 1e-9);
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
  EXPECT_DOUBLE_EQ(stack.frame.x, 16.0);
  EXPECT_DOUBLE_EQ(stack.frame.width, 332.0);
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

// Catches a small widget that drops its footer for an old scan or adds a
// line of its own: three days on, the footer still reads "Updated " and the
// time since the scan, and the stack holds exactly its six views.
TEST(CompactLayout, AnOldScansFooterIsStillUpdatedAndItsAge) {
  for (const double daysAgo : {1.5, 3.0, 400.0}) {
    SCOPED_TRACE(daysAgo);
    WidgetSnapshot snapshot = snapshotWith(0);
    snapshot.lastScan = foundation::Date::now().addingTimeInterval(-daysAgo * 86400.0);
    const ui::LayoutResult result = layoutEntry(entryWith(snapshot), kSmall, kMeasurer);
    const auto footer = texts(result.root, "Updated ");
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_EQ(footer[0]->text, "Updated " + relativeTimeText(snapshot.lastScan));
    EXPECT_EQ(result.root.children.at(0).children.size(), 6u);
    EXPECT_TRUE(texts(result.root, "Scanned").empty());
    EXPECT_EQ(ofKind(result.root, ViewKind::text).size(), 4u);  // name, figure, caption, footer
  }
}

// Catches a future scan date clamped to now: a clock ahead in the app reads
// as the formatter's wording for a future time.
TEST(CompactLayout, AFutureLastScanReadsAsAFutureTime) {
  WidgetSnapshot snapshot = snapshotWith(0);
  snapshot.lastScan = foundation::Date::now().addingTimeInterval(3.0 * 86400.0);
  const LaidOutNode root = layoutEntry(entryWith(snapshot), kSmall, kMeasurer).root;
  const auto footer = texts(root, "Updated ");
  ASSERT_EQ(footer.size(), 1u);
  EXPECT_EQ(footer[0]->text, "Updated " + relativeTimeText(snapshot.lastScan));
  EXPECT_NE(footer[0]->text, "Updated " + relativeTimeText(foundation::Date::now()));
}

// Catches the digit 0 (or an empty figure) where nothing is selected.
TEST(CompactLayout, NothingSelectedShowsTheFormattersZero) {
  WidgetSnapshot snapshot = snapshotWith(0);
  snapshot.selectedBytes = 0;
  const LaidOutNode root = layoutEntry(entryWith(snapshot), kSmall, kMeasurer).root;
  const auto headline = texts(root, byteCountText(0));
  ASSERT_EQ(headline.size(), 1u);
  EXPECT_DOUBLE_EQ(headline[0]->fontSize, 30.0);
  EXPECT_NE(byteCountText(0).find_first_not_of("0 "), std::string::npos);
}

// Catches an all-time line that shows the digit 0, or no line, when nothing
// was ever freed.
TEST(MediumLayout, NothingFreedShowsAllTimeWithTheFormattersZero) {
  WidgetSnapshot snapshot = snapshotWith(0);
  snapshot.allTimeFreedBytes = 0;
  const LaidOutNode root = layoutEntry(entryWith(snapshot), kMedium, kMeasurer).root;
  EXPECT_EQ(texts(root, "All-time: ").size(), 1u);
  EXPECT_EQ(texts(root, "All-time: " + byteCountText(0)).size(), 1u);
  EXPECT_TRUE(ofKind(root, ViewKind::link).empty());
}

// Catches a summary column that changes with the history: without days the
// chart keeps its caption and 52-point row and the column stays as it was.
TEST(MediumLayout, EmptyHistoryLeavesTheSummaryColumnAsItIs) {
  const LaidOutNode withDays = layoutEntry(entryWith(snapshotWith(0, {4, 9})), kMedium, kMeasurer).root;
  const LaidOutNode without = layoutEntry(entryWith(snapshotWith(0)), kMedium, kMeasurer).root;
  EXPECT_EQ(without.children.at(0).frame, withDays.children.at(0).frame);
  for (const std::string& text : {std::string("Mossgate"), byteCountText(12'400'000'000), std::string("selected"),
                                 std::string("All-time: ")}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(texts(without, text).size(), 1u);
    EXPECT_EQ(texts(without, text)[0]->frame, texts(withDays, text).at(0)->frame);
  }
  EXPECT_EQ(texts(without, "FREED").size(), 1u);
  EXPECT_DOUBLE_EQ(barRow(without).frame.height, 52.0);
}

// Catches a count of zero written as a digit in any place that shows one.
TEST(Figures, ZeroIsSpelledOutWhereverACountShows) {
  WidgetSnapshot snapshot = snapshotWith(0);
  snapshot.selectedBytes = 0;
  snapshot.allTimeFreedBytes = 0;
  const struct {
    WidgetFamily family;
    std::string text;
  } places[] = {{kSmall, byteCountText(0)}, {kMedium, byteCountText(0)}, {kMedium, "All-time: " + byteCountText(0)}};
  for (const auto& place : places) {
    SCOPED_TRACE(::testing::Message() << widgetkit::familyName(place.family) << " " << place.text);
    const LaidOutNode root = layoutEntry(entryWith(snapshot), place.family, kMeasurer).root;
    EXPECT_EQ(texts(root, place.text).size(), 1u);
    for (const LaidOutNode* text : ofKind(root, ViewKind::text)) {
      EXPECT_NE(text->text.rfind("0 ", 0), 0u) << text->text;
      EXPECT_EQ(text->text.find(": 0"), std::string::npos) << text->text;
    }
  }
}

// Catches negative counts replaced by zero or hidden: they reach the
// formatter unchanged on the headline and the all-time line, in both sizes.
TEST(Figures, ANegativeCountReachesTheFormatterUnchanged) {
  WidgetSnapshot snapshot = snapshotWith(-7);
  snapshot.selectedBytes = -5'000'000;
  snapshot.allTimeFreedBytes = INT64_MIN;
  for (WidgetFamily family : {kSmall, kMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const LaidOutNode root = layoutEntry(entryWith(snapshot), family, kMeasurer).root;
    EXPECT_EQ(texts(root, byteCountText(-5'000'000)).size(), 1u);
    EXPECT_TRUE(texts(root, byteCountText(0)).empty());
    EXPECT_TRUE(ofKind(root, ViewKind::link).empty());
  }
  const LaidOutNode medium = layoutEntry(entryWith(snapshot), kMedium, kMeasurer).root;
  EXPECT_EQ(texts(medium, "All-time: " + byteCountText(INT64_MIN)).size(), 1u);
}

// Catches the scan's time measured against anything but the time of
// rendering: a scan just now and one a day earlier read as the formatter
// names them.
TEST(Figures, TheFooterNamesNowAndTheDayBefore) {
  for (const double secondsAgo : {0.0, 86400.0}) {
    SCOPED_TRACE(secondsAgo);
    WidgetSnapshot snapshot = snapshotWith(0);
    snapshot.lastScan = foundation::Date::now().addingTimeInterval(-secondsAgo);
    const LaidOutNode root = layoutEntry(entryWith(snapshot), kSmall, kMeasurer).root;
    const auto footer = texts(root, "Updated ");
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_EQ(footer[0]->text, "Updated " + relativeTimeText(snapshot.lastScan));
  }
}

// Catches figures formatted differently by place: one count reads the same
// on the headline, on the button and after "All-time: ".
TEST(Figures, TheSameCountReadsTheSameEverywhere) {
  const std::int64_t count = 12'345'678'901;
  WidgetSnapshot withButton = snapshotWith(count);
  withButton.selectedBytes = count;
  WidgetSnapshot withAllTime = snapshotWith(0);
  withAllTime.selectedBytes = count;
  withAllTime.allTimeFreedBytes = count;
  const std::string figure = byteCountText(count);
  const LaidOutNode small = layoutEntry(entryWith(withButton), kSmall, kMeasurer).root;
  const LaidOutNode medium = layoutEntry(entryWith(withButton), kMedium, kMeasurer).root;
  const LaidOutNode allTime = layoutEntry(entryWith(withAllTime), kMedium, kMeasurer).root;
  EXPECT_EQ(texts(small, figure).size(), 1u);
  EXPECT_EQ(texts(small, "Clean " + figure).size(), 1u);
  EXPECT_EQ(texts(medium, figure).size(), 1u);
  EXPECT_EQ(texts(medium, "Quick Clean " + figure).size(), 1u);
  EXPECT_EQ(texts(allTime, figure).size(), 1u);
  EXPECT_EQ(texts(allTime, "All-time: " + figure).size(), 1u);
}

}  // namespace
}  // namespace mossgate
