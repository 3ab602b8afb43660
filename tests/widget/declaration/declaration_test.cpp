// The widget as the host runs it: declaration, provider and store for real,
// inside a private root (tests/support) whose suite lives in a scratch
// configuration directory. Rendering uses real fonts.

#include "widget/declaration/mossgate_widget.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ns_user_defaults.h"
#include "platform/ui/cairo_renderer.h"
#include "platform/ui/pango_text.h"
#include "platform/widgetkit/widget_host.h"
#include "platform/widgetkit/widget_metrics.h"
#include "tests/support/file_tree.h"
#include "tests/widget/views/widget_tree.h"
#include "widget/format/figure_format.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

namespace mossgate {
namespace {

using widgetkit::EntryRequest;
using widgetkit::WidgetFamily;

class DeclarationTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/declaration-test"};
  ui::PangoTextMeasurer text;
  widgetkit::WidgetConfiguration widget = MossgateWidgetBundle().body().at(0);

  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1), 0); }
  void TearDown() override { (void)::unsetenv("XDG_CONFIG_HOME"); }

  void store(const WidgetSnapshot& snapshot) {
    const auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
    ASSERT_NE(defaults, nullptr);
    const std::string json = encodeWidgetSnapshot(snapshot);
    ASSERT_TRUE(defaults->setObject(foundation::Data(json.begin(), json.end()), kSnapshotKey));
  }

  widgetkit::RenderedWidget render(WidgetFamily family, EntryRequest request) {
    widgetkit::RenderOutcome outcome = widgetkit::renderWidget(widget, family, request, text);
    EXPECT_TRUE(outcome.widget.has_value()) << outcome.error;
    return std::move(outcome.widget).value();
  }
};

// Catches a gallery entry with the wrong identity, names or sizes.
TEST_F(DeclarationTest, BundleDeclaresOneWidgetInSmallAndMedium) {
  const auto widgets = MossgateWidgetBundle().body();
  ASSERT_EQ(widgets.size(), 1u);
  EXPECT_EQ(widgets[0].kind, "MossgateWidget");
  EXPECT_EQ(widgets[0].displayName, "Reclaimable Space");
  EXPECT_EQ(widgets[0].widgetDescription, "How many gigabytes your dev tools are hoarding right now.");
  EXPECT_EQ(widgets[0].families, (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium}));
  EXPECT_EQ(MossgateWidget().kind, MossgateWidget().kind);
  EXPECT_EQ(widgetkit::familySize(WidgetFamily::systemSmall), (ui::Size{170, 170}));
  EXPECT_EQ(widgetkit::familySize(WidgetFamily::systemMedium), (ui::Size{364, 170}));
}

// Catches the container background missing in some state, or a timeline that
// does not show the empty state when nothing is stored.
TEST_F(DeclarationTest, EveryStateCarriesTheTertiaryFillBackground) {
  struct Case {
    EntryRequest request;
    bool empty;
  } cases[] = {{EntryRequest::placeholder, false}, {EntryRequest::previewSnapshot, false},
               {EntryRequest::timeline, true}, {EntryRequest::snapshot, true}};
  for (const Case& c : cases) {
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.request) << " " << widgetkit::familyName(family));
      const widgetkit::RenderedWidget rendered = render(family, c.request);
      ASSERT_TRUE(rendered.layout.containerBackground.has_value());
      EXPECT_EQ(rendered.layout.containerBackground->description(), "fill.tertiary");
      ASSERT_FALSE(rendered.commands.empty());
      EXPECT_EQ(rendered.commands[0].shape.rect, (ui::Rect{0, 0, rendered.size.width, rendered.size.height}));
      EXPECT_EQ(testsupport::texts(rendered.layout.root, "Open Mossgate").size(), c.empty ? 1u : 0u);
    }
  }
}

// Catches a timeline that does not read the store, or a preview that does.
TEST_F(DeclarationTest, TimelineShowsTheStoredSnapshotAndPreviewTheSample) {
  WidgetSnapshot stored;
  stored.selectedBytes = 987'000'000;
  stored.quickCleanBytes = 0;
  stored.lastScan = foundation::Date::now();
  store(stored);
  const auto timeline = render(WidgetFamily::systemSmall, EntryRequest::timeline);
  EXPECT_EQ(testsupport::texts(timeline.layout.root, byteCountText(987'000'000)).size(), 1u);
  EXPECT_EQ(testsupport::texts(timeline.layout.root, "Updated ").size(), 1u);
  const auto preview = render(WidgetFamily::systemSmall, EntryRequest::previewSnapshot);
  EXPECT_EQ(testsupport::texts(preview.layout.root, byteCountText(12'400'000'000)).size(), 1u);
  EXPECT_EQ(testsupport::texts(preview.layout.root, "Clean " + byteCountText(12'400'000'000)).size(), 1u);
}

// Catches a click resolving to the wrong link: the button opens the quick
// clean, everything else on the widget opens the app, outside opens nothing.
TEST_F(DeclarationTest, EachPointOpensItsLink) {
  for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const widgetkit::RenderedWidget rendered = render(family, EntryRequest::placeholder);
    const auto links = testsupport::ofKind(rendered.layout.root, ui::ViewKind::link);
    ASSERT_EQ(links.size(), 1u);
    const ui::Rect button = links[0]->frame;
    const ui::Size size = rendered.size;
    struct Case {
      ui::Point point;
      std::optional<std::string> url;
    } cases[] = {
        {{button.x + button.width / 2, button.y + button.height / 2}, "mossgate://quickclean"},
        {{button.x + 0.5, button.y + 0.5}, "mossgate://quickclean"},
        {{button.maxX() + 0.5, button.y + button.height / 2}, "mossgate://open"},
        {{button.x + 2, button.y - 0.5}, "mossgate://open"},
        {{20, 20}, "mossgate://open"},         // the header
        {{1, 1}, "mossgate://open"},           // the margin
        {{size.width - 20, 60}, "mossgate://open"},
        {{-1, 10}, std::nullopt},
        {{size.width, 10}, std::nullopt},
        {{10, size.height + 3}, std::nullopt},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
      EXPECT_EQ(widgetkit::urlAt(rendered, c.point), c.url);
    }
  }
}

struct Pixel {
  int r, g, b, a;
};

Pixel pixelAt(cairo_surface_t* surface, double xPoints, double yPoints, double scale) {
  const int x = static_cast<int>(xPoints * scale);
  const int y = static_cast<int>(yPoints * scale);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::uint32_t argb = 0;
  std::memcpy(&argb, data + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
  return {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff), static_cast<int>(argb & 0xff),
          static_cast<int>(argb >> 24)};
}

// Catches renders of the wrong size, or the bars and the button not green
// where the tree puts them, in either appearance.
TEST_F(DeclarationTest, RenderedImagesShowGreenWhereTheTreeSays) {
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
      SCOPED_TRACE(::testing::Message() << widgetkit::familyName(family) << (appearance == ui::Appearance::dark ? " dark" : " light"));
      const widgetkit::RenderedWidget rendered = render(family, EntryRequest::placeholder);
      const ui::UniqueSurface image = ui::renderImage(
          rendered.commands, {rendered.size, 2.0, appearance, widgetkit::kWidgetCornerRadius}, text);
      EXPECT_EQ(cairo_image_surface_get_width(image.get()), static_cast<int>(rendered.size.width * 2));
      EXPECT_EQ(cairo_image_surface_get_height(image.get()), 340);
      EXPECT_EQ(pixelAt(image.get(), 0, 0, 2).a, 0);  // rounded corner
      EXPECT_EQ(pixelAt(image.get(), rendered.size.width / 2, 2, 2).a, 255);

      const auto links = testsupport::ofKind(rendered.layout.root, ui::ViewKind::link);
      ASSERT_EQ(links.size(), 1u);
      // Inside the capsule's leading padding: the faint green capsule alone.
      const Pixel capsule = pixelAt(image.get(), links[0]->frame.x + 3, links[0]->frame.y + links[0]->frame.height / 2, 2);
      EXPECT_GT(capsule.g, capsule.r + 8);
      EXPECT_GT(capsule.g, capsule.b + 8);

      if (family == WidgetFamily::systemMedium) {
        const auto shapes = testsupport::findAll(rendered.layout.root, [](const ui::LaidOutNode& n) {
          return n.kind == ui::ViewKind::shape && n.frame.height == 52.0;
        });
        ASSERT_EQ(shapes.size(), 1u);  // the sample's largest day
        const Pixel bar = pixelAt(image.get(), shapes[0]->frame.x + shapes[0]->frame.width / 2,
                                  shapes[0]->frame.y + 40, 2);
        EXPECT_GT(bar.g, bar.r + 100);
        EXPECT_GT(bar.g, bar.b + 100);
      }
    }
  }
}

// Catches a kind other than "MossgateWidget" from the constructor without
// arguments, or two such widgets that differ.
TEST_F(DeclarationTest, TwoDefaultWidgetsShareTheKindMossgateWidget) {
  const MossgateWidget first;
  const MossgateWidget second;
  EXPECT_EQ(first.kind, "MossgateWidget");
  EXPECT_EQ(second.kind, first.kind);
}

// Catches an empty state without the widget URL: a click anywhere on it
// opens the app, in both sizes.
TEST_F(DeclarationTest, AClickOnTheEmptyStateOpensTheApp) {
  for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const widgetkit::RenderedWidget rendered = render(family, EntryRequest::timeline);
    const auto message = testsupport::texts(rendered.layout.root, "Open Mossgate");
    ASSERT_EQ(message.size(), 1u);
    const ui::Rect m = message[0]->frame;
    for (const ui::Point point : {ui::Point{m.x + m.width / 2, m.y + m.height / 2}, ui::Point{2, 2},
                                  ui::Point{rendered.size.width - 2, rendered.size.height - 2}}) {
      EXPECT_EQ(widgetkit::urlAt(rendered, point), "mossgate://open") << point.x << "," << point.y;
    }
  }
}

// The pixels of one rectangle of an image, in points at `scale`.
std::vector<std::uint32_t> pixelsOf(cairo_surface_t* surface, ui::Rect points, double scale) {
  std::vector<std::uint32_t> pixels;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = static_cast<int>(points.y * scale); y < static_cast<int>(points.maxY() * scale); ++y) {
    for (int x = static_cast<int>(points.x * scale); x < static_cast<int>(points.maxX() * scale); ++x) {
      std::uint32_t argb = 0;
      std::memcpy(&argb, data + y * stride + x * 4, 4);
      pixels.push_back(argb);
    }
  }
  return pixels;
}

// Catches a long history blanking the card or shifting it: drawn with real
// fonts, a snapshot of 1000 days shows its header, figure and footer, each
// inked and pixel for pixel where a snapshot of two days shows them.
TEST_F(DeclarationTest, AThousandDaysStillDrawTheHeaderFigureAndFooter) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = 0;
  snapshot.lastScan = foundation::Date::now();
  snapshot.allTimeFreedBytes = 312'000'000'000;
  const auto drawn = [&](std::size_t days) {
    snapshot.days.assign(days, {snapshot.lastScan, 1'000'000'000});
    store(snapshot);
    return render(WidgetFamily::systemMedium, EntryRequest::timeline);
  };
  const widgetkit::RenderedWidget few = drawn(2);
  const widgetkit::RenderedWidget thousand = drawn(1000);
  constexpr double kScale = 2.0;
  const ui::RenderOptions options{few.size, kScale, ui::Appearance::light, widgetkit::kWidgetCornerRadius};
  const ui::UniqueSurface fewImage = ui::renderImage(few.commands, options, text);
  const ui::UniqueSurface thousandImage = ui::renderImage(thousand.commands, options, text);
  const std::uint32_t surface = pixelsOf(thousandImage.get(), {few.size.width / 2, 4, 1, 1}, kScale).at(0);

  const ui::Rect card{0, 0, few.size.width, few.size.height};
  for (const std::string& label : {std::string("Mossgate"), byteCountText(12'400'000'000), std::string("All-time: ")}) {
    SCOPED_TRACE(label);
    const auto shown = testsupport::texts(thousand.layout.root, label);
    ASSERT_EQ(shown.size(), 1u);
    const ui::Rect frame = shown[0]->frame;
    EXPECT_GE(frame.x, card.x);
    EXPECT_GE(frame.y, card.y);
    EXPECT_LE(frame.maxX(), card.maxX());
    EXPECT_LE(frame.maxY(), card.maxY());
    const std::vector<std::uint32_t> pixels = pixelsOf(thousandImage.get(), frame, kScale);
    const auto inked = std::count_if(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p != surface; });
    EXPECT_GT(inked, static_cast<long>(pixels.size() / 20)) << "of " << pixels.size();
    EXPECT_EQ(pixels, pixelsOf(fewImage.get(), frame, kScale));
  }
  const auto bars = testsupport::ofKind(thousand.layout.root, ui::ViewKind::shape);
  EXPECT_EQ(bars.size(), 1000u);
}

}  // namespace
}  // namespace mossgate
