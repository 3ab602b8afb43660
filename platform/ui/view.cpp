/*
 * Builds view trees from the bottom up: the free functions make stacks and leaves, and modifiers
 * put a new node above an existing view. A function fills a local ViewNode and passes it to
 * makeView, which puts it behind a pointer to const, so the node must be complete by then. Either
 * wrapped or environmentModifier makes the modified view children[0] of the new node; fill instead
 * copies the shape's node. Modifiers nest in call order, with the last one called at the root.
 */
#include "platform/ui/view.h"

#include <iterator>
#include <utility>

namespace ui {
namespace {

View makeView(ViewNode node) { return View(std::make_shared<const ViewNode>(std::move(node))); }

// Each call adds its own environment node with one field set, so chaining font and tracking gives
// two nested nodes, not one merged patch.
View environmentModifier(const View& content, EnvironmentPatch patch) {
  ViewNode node;
  node.kind = ViewKind::environment;
  node.children = {content};
  node.environment = std::move(patch);
  return makeView(std::move(node));
}

// The four values run top, leading, bottom, trailing, so horizontal with 12 gives {0, 12, 0, 12}.
EdgeInsets insetsFor(EdgeSet edges, double length) {
  switch (edges) {
    case EdgeSet::all: return {length, length, length, length};
    case EdgeSet::horizontal: return {0, length, 0, length};
    case EdgeSet::vertical: return {length, 0, length, 0};
    case EdgeSet::top: return {length, 0, 0, 0};
    case EdgeSet::bottom: return {0, 0, length, 0};
    case EdgeSet::leading: return {0, length, 0, 0};
    case EdgeSet::trailing: return {0, 0, 0, length};
  }
  return {};
}

}  // namespace

// Even a default view owns a node, of kind empty, so node() has something to dereference.
View::View() : node_(std::make_shared<const ViewNode>()) {}

View View::wrapped(ViewNode node) const {
  // The content goes first; built afresh rather than inserted, which keeps
  // GCC's null-dereference analysis quiet about the shared node's count.
  std::vector<View> children{*this};
  // Children the caller already set follow the content: background arrives with one and leaves
  // with two, while frame and padding arrive with none.
  children.insert(children.end(), std::make_move_iterator(node.children.begin()),
                  std::make_move_iterator(node.children.end()));
  node.children = std::move(children);
  return makeView(std::move(node));
}

View View::font(Font value) const { return environmentModifier(*this, {.font = value}); }
View View::foregroundStyle(ShapeStyle value) const { return environmentModifier(*this, {.foreground = value}); }
View View::lineLimit(int lines) const { return environmentModifier(*this, {.lineLimit = lines}); }
View View::minimumScaleFactor(double factor) const {
  return environmentModifier(*this, {.minimumScaleFactor = factor});
}
View View::multilineTextAlignment(TextAlignment alignment) const {
  return environmentModifier(*this, {.multilineTextAlignment = alignment});
}
View View::tracking(double points) const { return environmentModifier(*this, {.tracking = points}); }

View View::frame(const FrameOptions& options) const {
  ViewNode node;
  node.kind = ViewKind::frame;
  node.frame = options;
  return wrapped(std::move(node));
}

View View::padding(EdgeSet edges, double length) const { return padding(insetsFor(edges, length)); }

View View::padding(EdgeInsets insets) const {
  ViewNode node;
  node.kind = ViewKind::padding;
  node.insets = insets;
  return wrapped(std::move(node));
}

View View::background(View content) const {
  ViewNode node;
  node.kind = ViewKind::background;
  // Only the backdrop is set here; wrapped then puts the modified view in front, giving {view,
  // backdrop}.
  node.children = {std::move(content)};
  return wrapped(std::move(node));
}

View View::fill(ShapeStyle style) const {
  // The check sees the outermost node only. Rectangle().frame(...).fill(...) returns the frame
  // unchanged, so fill has to come before other modifiers.
  if (node_->kind != ViewKind::shape) return *this;
  // Nodes are shared, so the fill goes on a copy and other views holding the old node keep theirs.
  // A second fill replaces the first.
  ViewNode copy = *node_;
  copy.fill = style;
  return makeView(std::move(copy));
}

View View::widgetURL(std::string url) const {
  ViewNode node;
  node.kind = ViewKind::widgetURL;
  node.string = std::move(url);
  return wrapped(std::move(node));
}

View View::containerBackground(ShapeStyle style) const {
  ViewNode node;
  node.kind = ViewKind::containerBackground;
  node.containerStyle = style;
  return wrapped(std::move(node));
}

View VStack(VStackOptions options, std::vector<View> children) {
  ViewNode node;
  node.kind = ViewKind::vstack;
  node.stackAlignment.horizontal = options.alignment;
  // Only an absent spacing becomes 8; an explicit 0 stays 0.
  node.spacing = options.spacing.value_or(kDefaultSpacing);
  node.children = std::move(children);
  return makeView(std::move(node));
}

View HStack(HStackOptions options, std::vector<View> children) {
  ViewNode node;
  node.kind = ViewKind::hstack;
  node.stackAlignment.vertical = options.alignment;
  node.spacing = options.spacing.value_or(kDefaultSpacing);
  node.children = std::move(children);
  return makeView(std::move(node));
}

View Spacer(std::optional<double> minLength) {
  ViewNode node;
  node.kind = ViewKind::spacer;
  // Stored as given: an absent length stays absent here instead of becoming
  // kDefaultSpacerMinLength, so whoever reads the node must handle that case.
  node.spacerMinLength = minLength;
  return makeView(std::move(node));
}

View Text(std::string text) {
  ViewNode node;
  node.kind = ViewKind::text;
  node.string = std::move(text);
  return makeView(std::move(node));
}

View SystemImage(std::string systemName) {
  ViewNode node;
  node.kind = ViewKind::image;
  node.string = std::move(systemName);
  return makeView(std::move(node));
}

View Link(std::string destination, View label) {
  ViewNode node;
  node.kind = ViewKind::link;
  // The URL shares the string field with text and symbol names, so kind must be checked before
  // reading it.
  node.string = std::move(destination);
  node.children = {std::move(label)};
  return makeView(std::move(node));
}

// The shape functions leave fill absent until View::fill sets it.
View Rectangle() {
  ViewNode node;
  node.kind = ViewKind::shape;
  node.shape = ShapeKind::rectangle;
  return makeView(std::move(node));
}

View Capsule(RoundedCornerStyle style) {
  ViewNode node;
  node.kind = ViewKind::shape;
  node.shape = ShapeKind::capsule;
  node.cornerStyle = style;
  return makeView(std::move(node));
}

View UnevenRoundedRectangle(CornerRadii radii, RoundedCornerStyle style) {
  ViewNode node;
  node.kind = ViewKind::shape;
  node.shape = ShapeKind::unevenRoundedRectangle;
  node.radii = radii;
  node.cornerStyle = style;
  return makeView(std::move(node));
}

}  // namespace ui
