#include "platform/ui/layout.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/draw_command.h"
#include "platform/ui/hit_test.h"
#include "tests/platform/ui/fixed_advance_measurer.h"

namespace ui {
namespace {

const testsupport::FixedAdvanceMeasurer kMeasurer;

// A probe: a rectangle of a fixed size.
View box(double width, double height) { return Rectangle().frame({.width = width, .height = height}); }

const LaidOutNode& child(const LaidOutNode& node, std::size_t index) { return node.children.at(index); }

// Catches spacers that do not split the free length equally, or stacks that
// give spacing to only some neighbours.
TEST(StackLayout, SpacersShareTheFreeLengthEquallyAfterFixedChildren) {
  const View stack = VStack({.spacing = 2}, {box(10, 20), Spacer(), box(10, 30), Spacer(), box(10, 10)});
  const LayoutResult result = layout(stack, {0, 0, 100, 200}, kMeasurer);
  const LaidOutNode& root = result.root;
  ASSERT_EQ(root.children.size(), 5u);
  // 200 - 60 fixed - 4 × 2 spacing = 132, 66 each.
  EXPECT_DOUBLE_EQ(child(root, 1).frame.height, 66.0);
  EXPECT_DOUBLE_EQ(child(root, 3).frame.height, 66.0);
  EXPECT_DOUBLE_EQ(child(root, 2).frame.y, 20 + 2 + 66 + 2);
  EXPECT_DOUBLE_EQ(child(root, 4).frame.y, 190.0);
  EXPECT_DOUBLE_EQ(root.frame.height, 200.0);
}

// Catches a stack that splits space evenly without first serving its least
// flexible children (a text would then be squeezed by a spacer).
TEST(StackLayout, LeastFlexibleChildGetsItsSizeBeforeFlexibleOnes) {
  const View stack = HStack({.spacing = 0}, {Rectangle().frame({.maxWidth = infinity}), Text("abcdefghij")});
  // The text wants 10 × 0.5 × 13 = 65 points; an even split would give it 50.
  const LayoutResult result = layout(stack, {0, 0, 100, 40}, kMeasurer);
  EXPECT_DOUBLE_EQ(child(result.root, 1).frame.width, 65.0);
  EXPECT_DOUBLE_EQ(child(result.root, 0).frame.width, 35.0);
  EXPECT_FALSE(child(result.root, 1).truncated);
}

// Catches equal-width children drawn with unequal widths or gaps, and a stack
// that does not fill its row.
TEST(StackLayout, FlexibleChildrenShareTheRowWithFixedGaps) {
  std::vector<View> bars;
  for (int i = 0; i < 7; ++i) bars.push_back(Rectangle().frame({.maxWidth = infinity}).frame({.height = 5}));
  const LayoutResult result = layout(HStack({.spacing = 2}, bars), {0, 0, 100, 5}, kMeasurer);
  const double width = (100.0 - 6 * 2) / 7;
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(child(result.root, i).frame.width, width, 1e-9);
    EXPECT_NEAR(child(result.root, i).frame.x, static_cast<double>(i) * (width + 2), 1e-9);
  }
}

// Catches cross-axis alignment applied to the wrong side.
TEST(StackLayout, CrossAxisAlignmentPlacesChildren) {
  struct Case {
    VerticalAlignment alignment;
    double expectedY;
  } cases[] = {{VerticalAlignment::top, 0}, {VerticalAlignment::center, 15}, {VerticalAlignment::bottom, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    const LayoutResult result = layout(HStack({.alignment = c.alignment}, {box(10, 40), box(10, 10)}), {0, 0, 28, 40},
                                       kMeasurer);
    EXPECT_DOUBLE_EQ(child(result.root, 1).frame.y, c.expectedY);
  }
}

// Catches one-line text that wraps, truncates before reaching its minimum
// scale, or shrinks below it.
TEST(TextLayout, OneLineTextShrinksToItsMinimumScaleThenTruncates) {
  // "0123456789" at 20 points is 100 wide with the fixed advance.
  struct Case {
    double width;
    double expectedSize;
    bool expectedTruncated;
  } cases[] = {
      {120, 20, false},  // fits
      {100, 20, false},  // exactly fits
      {80, 16, false},   // shrinks to 0.8
      {60, 12, false},   // shrinks to exactly the minimum 0.6
      {40, 12, true},    // at the minimum and still too wide: truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const View text = Text("0123456789").font(Font::system(20)).lineLimit(1).minimumScaleFactor(0.6);
    const LayoutResult result = layout(text, {0, 0, c.width, 100}, kMeasurer);
    EXPECT_NEAR(result.root.fontSize, c.expectedSize, 1e-6);
    EXPECT_EQ(result.root.truncated, c.expectedTruncated);
    EXPECT_EQ(result.root.lineCount, 1);
    EXPECT_LE(result.root.frame.width, c.width + 1e-6);
    EXPECT_DOUBLE_EQ(result.root.frame.height, kMeasurer.lineHeight(c.expectedSize));
  }
}

// Catches a line limit of 1 ignored for text without a minimum scale.
TEST(TextLayout, OneLineTextWithoutScaleFactorTruncatesAtFullSize) {
  const LayoutResult result = layout(Text("0123456789").font(Font::system(20)).lineLimit(1), {0, 0, 50, 100}, kMeasurer);
  EXPECT_TRUE(result.root.truncated);
  EXPECT_DOUBLE_EQ(result.root.fontSize, 20.0);
  EXPECT_DOUBLE_EQ(result.root.frame.width, 50.0);
}

// Catches text without a line limit that truncates or shrinks instead of
// wrapping.
TEST(TextLayout, TextWithoutLineLimitWraps) {
  const View text = Text("aaaa bbbb cccc").font(Font::system(10)).minimumScaleFactor(0.5);
  // Each word is 20 wide and two with a space 45: one word per line at 40.
  const LayoutResult result = layout(text, {0, 0, 40, 100}, kMeasurer);
  EXPECT_EQ(result.root.lineCount, 3);
  EXPECT_DOUBLE_EQ(result.root.fontSize, 10.0);
  EXPECT_FALSE(result.root.truncated);
  EXPECT_DOUBLE_EQ(result.root.frame.height, 3 * kMeasurer.lineHeight(10));
}

// Catches a flexible frame that does not take the offered width, or that
// centres its child when asked for leading alignment.
TEST(FrameLayout, UnboundedMaximumWidthFillsAndAligns) {
  struct Case {
    Alignment alignment;
    double expectedX;
  } cases[] = {{Alignment::leading(), 0}, {Alignment::center(), 45}, {Alignment::trailing(), 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedX);
    const LayoutResult result =
        layout(box(10, 10).frame({.maxWidth = infinity, .alignment = c.alignment}), {0, 0, 100, 10}, kMeasurer);
    EXPECT_DOUBLE_EQ(result.root.frame.width, 100.0);
    EXPECT_DOUBLE_EQ(child(result.root, 0).frame.x, c.expectedX);
  }
}

// Catches a fixed-height frame that takes its child's height, or ignores its
// alignment.
TEST(FrameLayout, FixedHeightKeepsItsHeightAndAlignsTheChild) {
  const View view = VStack({}, {}).frame({.height = 52, .alignment = Alignment::bottom()});
  const LayoutResult empty = layout(view, {0, 0, 100, 100}, kMeasurer);
  EXPECT_DOUBLE_EQ(empty.root.frame.height, 52.0);

  const LayoutResult placed =
      layout(box(10, 12).frame({.height = 52, .alignment = Alignment::bottom()}), {0, 0, 100, 52}, kMeasurer);
  EXPECT_DOUBLE_EQ(child(placed.root, 0).frame.y, 40.0);
}

// Catches padding applied to the wrong edges or a background not matching the
// padded size.
TEST(ModifierLayout, PaddingThenBackgroundCoversThePaddedContent) {
  const View view = box(30, 10)
                        .padding(EdgeSet::horizontal, 8)
                        .padding(EdgeSet::vertical, 4)
                        .background(Capsule().fill(ShapeStyle::green().opacity(0.18)));
  const LayoutResult result = layout(view, {0, 0, 46, 18}, kMeasurer);
  const LaidOutNode& background = result.root;
  ASSERT_EQ(background.kind, ViewKind::background);
  const LaidOutNode& capsule = child(background, 0);
  EXPECT_EQ(capsule.kind, ViewKind::shape);
  EXPECT_EQ(capsule.frame, (Rect{0, 0, 46, 18}));
  EXPECT_EQ(capsule.fill->description(), "green.opacity(0.18)");
  // The box sits 8 in from the sides and 4 from top and bottom.
  const LaidOutNode& vertical = child(background, 1);
  const LaidOutNode& horizontal = child(vertical, 0);
  EXPECT_EQ(child(child(horizontal, 0), 0).frame, (Rect{8, 4, 30, 10}));
}

// Catches environment values that do not reach nested text, or an inner
// value that does not override an outer one.
TEST(ModifierLayout, EnvironmentFlowsDownAndInnerValuesWin) {
  const View view = VStack({}, {Text("a"), Text("b").foregroundStyle(ShapeStyle::secondary())})
                        .font(Font::caption2())
                        .foregroundStyle(ShapeStyle::green());
  const LayoutResult result = layout(view, {0, 0, 100, 100}, kMeasurer);
  EXPECT_EQ(child(result.root, 0).foreground->description(), "green");
  EXPECT_EQ(child(result.root, 1).foreground->description(), "secondary");
  EXPECT_DOUBLE_EQ(child(result.root, 0).fontSize, Font::caption2().pointSize());
}

// Catches a root view not centred by the host, and widget preferences lost.
TEST(RootLayout, RootIsCentredAndPreferencesAreCollected) {
  const View view = box(20, 10).widgetURL("app://open").containerBackground(ShapeStyle::fill(HierarchicalLevel::tertiary));
  const LayoutResult result = layout(view, {10, 10, 100, 50}, kMeasurer);
  EXPECT_EQ(result.root.frame, (Rect{50, 30, 20, 10}));
  EXPECT_EQ(result.widgetURL, "app://open");
  ASSERT_TRUE(result.containerBackground.has_value());
  EXPECT_EQ(result.containerBackground->description(), "fill.tertiary");
}

// Catches hit testing that returns an outer link over an inner one or
// answers for points outside every link.
TEST(HitTest, InnermostLinkAtThePointWins) {
  const View view = Link("outer://", VStack({.spacing = 0}, {box(50, 20), Link("inner://", box(50, 20))}));
  const LayoutResult result = layout(view, {0, 0, 50, 40}, kMeasurer);
  EXPECT_EQ(linkAt(result.root, {10, 10}), "outer://");
  EXPECT_EQ(linkAt(result.root, {10, 30}), "inner://");
  EXPECT_EQ(linkAt(result.root, {60, 30}), std::nullopt);
}

// Catches draw commands out of painting order (a background after its
// content would hide it).
TEST(DrawCommands, BackgroundIsDrawnBeforeItsContent) {
  const View view = Text("x").padding(EdgeSet::all, 2).background(Rectangle().fill(ShapeStyle::quaternary()));
  const std::vector<DrawCommand> commands = drawCommands(layout(view, {0, 0, 50, 50}, kMeasurer).root);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, DrawCommand::Kind::fillShape);
  EXPECT_EQ(commands[1].kind, DrawCommand::Kind::text);
}

// Catches a stack whose children do not fit pushing its neighbours aside
// (or off the surface): it keeps to the length offered, what runs past its
// end is clipped there, and a stack that fits draws without a clip.
TEST(StackLayout, AStackKeepsToTheLengthOfferedAndClipsWhatRunsPast) {
  std::vector<View> bars;
  for (int i = 0; i < 100; ++i) bars.push_back(Rectangle().frame({.maxWidth = infinity}));
  const View row = HStack({.spacing = 2}, bars).frame({.height = 10});
  const View view = HStack({.spacing = 0}, {box(30, 10), row.frame({.maxWidth = infinity}), box(20, 10)});
  const LayoutResult result = layout(view, {0, 0, 100, 10}, kMeasurer);
  EXPECT_EQ(result.root.frame, (Rect{0, 0, 100, 10}));
  EXPECT_DOUBLE_EQ(child(result.root, 0).frame.x, 0.0);
  EXPECT_DOUBLE_EQ(child(result.root, 1).frame.width, 50.0);
  EXPECT_DOUBLE_EQ(child(result.root, 2).frame.x, 80.0);

  const std::vector<DrawCommand> commands = drawCommands(result.root);
  const auto clip = std::find_if(commands.begin(), commands.end(),
                                 [](const DrawCommand& c) { return c.kind == DrawCommand::Kind::clip; });
  ASSERT_NE(clip, commands.end());
  EXPECT_EQ(clip->clip.rect, (Rect{30, 0, 50, 10}));
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const DrawCommand& c) { return c.kind == DrawCommand::Kind::unclip; }),
            1);
  EXPECT_EQ(commands.back().kind, DrawCommand::Kind::fillShape);  // the box after the row, unclipped

  const View fits = HStack({.spacing = 2}, {box(10, 10), box(10, 10)});
  for (const DrawCommand& c : drawCommands(layout(fits, {0, 0, 100, 10}, kMeasurer).root)) {
    EXPECT_EQ(c.kind, DrawCommand::Kind::fillShape);
  }
}

}  // namespace
}  // namespace ui
