#pragma once

// Views are immutable values describing what to show; building one reads like
// the declarative code it stands in for:
//
//   VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
//          {header(), Spacer(), Text(figure).font(Font::system(30, FontWeight::bold))})
//
// A View shares its node, so copies are cheap and a modifier returns a new
// View wrapping (or, for a shape's fill, replacing) the old one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/shape_style.h"

namespace ui {

enum class ViewKind {
  empty,
  vstack,
  hstack,
  spacer,
  text,
  image,  // a system symbol, sized by the font
  shape,
  link,
  frame,
  padding,
  background,
  environment,          // sets font, foreground, line limit ... for a subtree
  widgetURL,            // the URL a click anywhere on the widget opens
  containerBackground,  // what the widget host fills the widget with
};

enum class ShapeKind { rectangle, capsule, unevenRoundedRectangle };

enum class RoundedCornerStyle { circular, continuous };

enum class TextAlignment { leading, center, trailing };

struct CornerRadii {
  double topLeading = 0.0;
  double bottomLeading = 0.0;
  double bottomTrailing = 0.0;
  double topTrailing = 0.0;
  friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

struct VStackOptions {
  HorizontalAlignment alignment = HorizontalAlignment::center;
  std::optional<double> spacing = std::nullopt;  // absent: the toolkit's default spacing
};

struct HStackOptions {
  VerticalAlignment alignment = VerticalAlignment::center;
  std::optional<double> spacing = std::nullopt;
};

// A frame: fixed `width`/`height`, or flexible bounds (`maxWidth = infinity`
// takes all the width offered). The child sits inside by `alignment`.
struct FrameOptions {
  std::optional<double> width = std::nullopt;
  std::optional<double> height = std::nullopt;
  std::optional<double> minWidth = std::nullopt;
  std::optional<double> maxWidth = std::nullopt;
  std::optional<double> minHeight = std::nullopt;
  std::optional<double> maxHeight = std::nullopt;
  Alignment alignment = Alignment::center();
};

enum class EdgeSet { all, horizontal, vertical, top, bottom, leading, trailing };

// The environment values a subtree can override; absent fields inherit.
struct EnvironmentPatch {
  std::optional<Font> font = std::nullopt;
  std::optional<ShapeStyle> foreground = std::nullopt;
  std::optional<int> lineLimit = std::nullopt;
  std::optional<double> minimumScaleFactor = std::nullopt;
  std::optional<TextAlignment> multilineTextAlignment = std::nullopt;
  std::optional<double> tracking = std::nullopt;
};

struct ViewNode;

class View {
 public:
  View();  // an empty view: no size, draws nothing
  explicit View(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}

  [[nodiscard]] const ViewNode& node() const { return *node_; }

  // Environment modifiers.
  [[nodiscard]] View font(Font value) const;
  [[nodiscard]] View foregroundStyle(ShapeStyle value) const;
  // A limit of 1 keeps text on one line (shrinking, then truncating); the
  // toolkit does not distinguish larger limits from none, which wrap freely.
  [[nodiscard]] View lineLimit(int lines) const;
  [[nodiscard]] View minimumScaleFactor(double factor) const;
  [[nodiscard]] View multilineTextAlignment(TextAlignment alignment) const;
  [[nodiscard]] View tracking(double points) const;

  // Layout modifiers.
  [[nodiscard]] View frame(const FrameOptions& options) const;
  [[nodiscard]] View padding(EdgeSet edges, double length) const;
  [[nodiscard]] View padding(EdgeInsets insets) const;
  [[nodiscard]] View background(View content) const;

  // A shape filled with `style`; on any other view this is a no-op.
  [[nodiscard]] View fill(ShapeStyle style) const;

  // Widget modifiers.
  [[nodiscard]] View widgetURL(std::string url) const;
  [[nodiscard]] View containerBackground(ShapeStyle style) const;

 private:
  [[nodiscard]] View wrapped(ViewNode node) const;

  std::shared_ptr<const ViewNode> node_;
};

struct ViewNode {
  ViewKind kind = ViewKind::empty;
  std::vector<View> children;  // stack children; a modifier's content is children[0]

  // Stacks: the cross-axis alignment (the horizontal part for a VStack, the
  // vertical part for an HStack) and the spacing between neighbours.
  Alignment stackAlignment;
  double spacing = 0.0;

  std::optional<double> spacerMinLength = std::nullopt;

  std::string string;  // text, symbol name, or URL

  ShapeKind shape = ShapeKind::rectangle;
  CornerRadii radii;
  RoundedCornerStyle cornerStyle = RoundedCornerStyle::circular;
  std::optional<ShapeStyle> fill = std::nullopt;

  FrameOptions frame;
  EdgeInsets insets;
  EnvironmentPatch environment;
  ShapeStyle containerStyle = ShapeStyle::fill(HierarchicalLevel::tertiary);
};

// The space a stack leaves between neighbours and a spacer's least length
// when nothing else is said.
inline constexpr double kDefaultSpacing = 8.0;
inline constexpr double kDefaultSpacerMinLength = 8.0;

[[nodiscard]] View VStack(VStackOptions options, std::vector<View> children);
[[nodiscard]] View HStack(HStackOptions options, std::vector<View> children);
[[nodiscard]] View Spacer(std::optional<double> minLength = std::nullopt);
[[nodiscard]] View Text(std::string text);
[[nodiscard]] View SystemImage(std::string systemName);
[[nodiscard]] View Link(std::string destination, View label);
[[nodiscard]] View Rectangle();
[[nodiscard]] View Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
[[nodiscard]] View UnevenRoundedRectangle(CornerRadii radii, RoundedCornerStyle style = RoundedCornerStyle::circular);

}  // namespace ui
