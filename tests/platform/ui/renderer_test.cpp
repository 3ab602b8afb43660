// Draws with real fonts through Pango and cairo; checks pixels only where a
// fault would show, not the look of glyphs.

#include "platform/ui/cairo_renderer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/layout.h"
#include "platform/ui/pango_text.h"

namespace ui {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t argb = 0;
  std::memcpy(&argb, data + y * stride + x * 4, 4);
  const int a = static_cast<int>(argb >> 24);
  auto unpremultiplied = [a](std::uint32_t channel) {
    return a == 0 ? 0 : static_cast<int>(channel * 255 / static_cast<std::uint32_t>(a));
  };
  return {unpremultiplied((argb >> 16) & 0xff), unpremultiplied((argb >> 8) & 0xff), unpremultiplied(argb & 0xff), a};
}

class RendererTest : public ::testing::Test {
 protected:
  PangoTextMeasurer text;
};

// Catches a wrong pixel scale, a missing fill, or a gradient that loses the
// colour's hue.
TEST_F(RendererTest, FillsShapesAtTwoPixelsPerPoint) {
  const View view = HStack({.spacing = 0}, {Rectangle().fill(ShapeStyle::green().gradient()).frame({.width = 20, .height = 20}),
                                           Rectangle().fill(ShapeStyle::primary()).frame({.width = 20, .height = 20})});
  const LayoutResult laid = layout(view, {0, 0, 40, 20}, text);
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    const UniqueSurface surface = renderImage(drawCommands(laid.root), {{40, 20}, 2.0, appearance, std::nullopt}, text);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), 80);
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), 40);
    const Pixel green = pixelAt(surface.get(), 20, 30);
    EXPECT_GT(green.g, green.r + 60);
    EXPECT_GT(green.g, green.b + 60);
    const Pixel label = pixelAt(surface.get(), 60, 20);
    EXPECT_GT(label.a, 150);
    EXPECT_EQ(label.r > 128, appearance == Appearance::dark);
  }
}

// Catches text in a script the bundled fonts lack drawn as boxes instead of
// falling back to an installed font that has its glyphs.
TEST_F(RendererTest, EveryScriptFindsAFontWithItsGlyphs) {
  const char* samples[] = {"\u0C95\u0CA8\u0CCD\u0CA8\u0CA1", "\u10E5\u10D0\u10E0\u10D7\u10E3\u10DA\u10D8",
                           "\u0939\u093F\u0928\u094D\u0926\u0940", "12,4 GB"};
  for (FontDesign design : {FontDesign::standard, FontDesign::rounded, FontDesign::monospaced}) {
    for (const char* sample : samples) {
      SCOPED_TRACE(sample);
      const TextRun run{sample, Font::system(20, FontWeight::bold, design), 20, 0};
      const UniquePangoLayout layout = text.makeLayout(run, std::nullopt, false, TextAlignment::leading);
      EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0);
    }
  }
}

// The ink of an image: the sum of its pixels' coverage.
double ink(cairo_surface_t* surface) {
  double sum = 0;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) sum += pixelAt(surface, x, y).a;
  }
  return sum;
}

// Catches the rounded face's extra weight applied to a fallback face: the
// Georgian came out smeared. Georgian falls back to the same face from the
// rounded and the plain design, so both carry the same ink (to compositing
// rounding); Latin in the rounded face carries visibly more than unthickened.
TEST_F(RendererTest, ExtraWeightOnlyForTheRoundedFace) {
  const auto draw = [this](const char* sample, FontDesign design, FontWeight weight) {
    DrawCommand command;
    command.kind = DrawCommand::Kind::text;
    command.text = {{4, 4, 292, 40}, sample, Font::system(24, weight, design), 24};
    return ink(renderImage({command}, {{300, 48}, 2.0, Appearance::light, std::nullopt}, text).get());
  };
  const char* georgian = "\u10E5\u10D0\u10E0\u10D7\u10E3\u10DA\u10D8";
  EXPECT_NEAR(draw(georgian, FontDesign::rounded, FontWeight::bold) /
                  draw(georgian, FontDesign::standard, FontWeight::bold), 1.0, 0.01);
  // Regular weight gets no extra weight, so the thickened bold must gain.
  EXPECT_GT(draw("Quick Clean", FontDesign::rounded, FontWeight::bold) /
                draw("Quick Clean", FontDesign::rounded, FontWeight::regular), 1.3);
}

// Catches a surface whose rounded corners are painted over.
TEST_F(RendererTest, WidgetSurfaceLeavesItsCornersTransparent) {
  const UniqueSurface surface = renderImage({}, {{100, 100}, 2.0, Appearance::light, 22.0}, text);
  EXPECT_EQ(pixelAt(surface.get(), 0, 0).a, 0);
  EXPECT_EQ(pixelAt(surface.get(), 100, 100).a, 255);
}

// Catches measuring and drawing that disagree: text measured to fit on one
// line must draw as one line of ink inside its frame.
TEST_F(RendererTest, TextDrawsInsideTheFrameItWasMeasuredFor) {
  const View view = Text("Quick Clean 12.4 GB").font(Font::system(11, FontWeight::semibold));
  const LayoutResult laid = layout(view, {0, 0, 200, 40}, text);
  const UniqueSurface surface = renderImage(drawCommands(laid.root), {{200, 40}, 2.0, Appearance::light, std::nullopt}, text);
  int inked = 0;
  int outside = 0;
  const Rect frame = laid.root.frame;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (pixelAt(surface.get(), x, y).a == 0) continue;
      ++inked;
      if (!frame.contains({(x + 0.5) / 2.0, (y + 0.5) / 2.0})) ++outside;
    }
  }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(outside, 0);
}

// Catches SVG output that is not written or not closed.
TEST_F(RendererTest, WritesAnSvgFile) {
  // A scratch directory in the build tree, where the test runs.
  std::string pattern = (std::filesystem::current_path() / "ui-renderer-XXXXXX").string();
  char* directory = ::mkdtemp(pattern.data());
  ASSERT_NE(directory, nullptr);
  const std::string path = std::string(directory) + "/out.svg";
  const LayoutResult laid = layout(Capsule().fill(ShapeStyle::green()), {0, 0, 30, 10}, text);
  EXPECT_EQ(renderSvg(drawCommands(laid.root), {{30, 10}, 2.0, Appearance::light, std::nullopt}, text, path), std::nullopt);
  std::ifstream in(path);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("<svg"), std::string::npos);
  EXPECT_NE(content.find("</svg>"), std::string::npos);
  std::filesystem::remove_all(directory);
}

// Catches a clip that leaks: a shape drawn while a clip is on shows only
// inside it, and what follows the clip's end is drawn in full again.
TEST_F(RendererTest, NothingIsDrawnOutsideAClip) {
  std::vector<DrawCommand> commands(4);
  commands[0].kind = DrawCommand::Kind::clip;
  commands[0].clip = {{0, 0, 10, 20}};
  commands[1].shape = {{0, 0, 40, 10}, ShapeKind::rectangle, {}, RoundedCornerStyle::circular, ShapeStyle::primary()};
  commands[2].kind = DrawCommand::Kind::unclip;
  commands[3].shape = {{0, 10, 40, 10}, ShapeKind::rectangle, {}, RoundedCornerStyle::circular, ShapeStyle::primary()};
  const UniqueSurface surface = renderImage(commands, {{40, 20}, 1.0, Appearance::light, std::nullopt}, text);
  EXPECT_GT(pixelAt(surface.get(), 5, 5).a, 200);
  EXPECT_EQ(pixelAt(surface.get(), 20, 5).a, 0);
  EXPECT_GT(pixelAt(surface.get(), 30, 15).a, 200);
}

}  // namespace
}  // namespace ui
