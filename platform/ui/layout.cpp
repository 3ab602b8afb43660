/*
 * Turns a view tree into a tree of placed nodes in two passes. Sizing goes first: each parent
 * makes an offer and each child answers with a size. Placement then walks down again with
 * rectangles already chosen, and works out child sizes afresh from them instead of keeping those
 * of the first pass, so a change to how a container sizes its children has to be made for both
 * passes. Inherited values travel down as environment copies, while the widget URL and container
 * background are gathered in one shared object. Text measurements are cached in the engine, which
 * lives for a single call.
 */
#include "platform/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace ui {
namespace {

// Widths within this of each other count as equal, so a text placed at the
// width it chose is not shrunk or wrapped again by rounding.
constexpr double kFitTolerance = 0.001;

// A system symbol's box for a font size: a little wider than tall, like the
// platform's symbol images next to text of the same font.
constexpr double kSymbolWidthPerPoint = 1.2;
constexpr double kSymbolHeightPerPoint = 1.1;

// Values a view inherits from its ancestors.
struct Environment {
  Font font = Font::body();
  ShapeStyle foreground = ShapeStyle::primary();
  std::optional<int> lineLimit;
  double minimumScaleFactor = 1.0;
  TextAlignment multilineAlignment = TextAlignment::leading;
  double tracking = 0.0;
  Axis stackAxis = Axis::vertical;  // the axis a spacer grows along
};

// A patch overrides only what it sets, so an unset field keeps the ancestor's value and the
// modifier nearest to a view wins.
Environment applied(Environment env, const EnvironmentPatch& patch) {
  if (patch.font) env.font = *patch.font;
  if (patch.foreground) env.foreground = *patch.foreground;
  if (patch.lineLimit) env.lineLimit = patch.lineLimit;
  if (patch.minimumScaleFactor) env.minimumScaleFactor = *patch.minimumScaleFactor;
  if (patch.multilineTextAlignment) env.multilineAlignment = *patch.multilineTextAlignment;
  if (patch.tracking) env.tracking = *patch.tracking;
  return env;
}

// Reads and writes one axis of sizes and proposals, so a single stack
// implementation serves both directions.
struct AxisView {
  Axis axis;
  [[nodiscard]] double main(Size s) const { return axis == Axis::horizontal ? s.width : s.height; }
  [[nodiscard]] double cross(Size s) const { return axis == Axis::horizontal ? s.height : s.width; }
  [[nodiscard]] std::optional<double> main(ProposedSize p) const {
    return axis == Axis::horizontal ? p.width : p.height;
  }
  [[nodiscard]] std::optional<double> cross(ProposedSize p) const {
    return axis == Axis::horizontal ? p.height : p.width;
  }
  // Turns lengths along and across the axis back into width and height: for a vertical axis,
  // size(30, 80) is 80 wide and 30 tall.
  [[nodiscard]] Size size(double mainLength, double crossLength) const {
    return axis == Axis::horizontal ? Size{mainLength, crossLength} : Size{crossLength, mainLength};
  }
  [[nodiscard]] ProposedSize proposal(std::optional<double> mainLength, std::optional<double> crossLength) const {
    return axis == Axis::horizontal ? ProposedSize{mainLength, crossLength} : ProposedSize{crossLength, mainLength};
  }
};

// The outcome of fitting one text. `fontSize` is the size after any shrinking. When `truncated` is
// set, the width in `size` is the offered one, not a measured one.
struct TextLayout {
  Size size;
  double fontSize = 0.0;
  bool singleLine = false;
  bool truncated = false;
  int lineCount = 1;
};

// Values gathered for the caller during placement. A field already set is left alone, and a
// modifier is recorded before its child is placed, so of two nested modifiers the outer one wins.
struct Preferences {
  std::optional<std::string> widgetURL;
  std::optional<ShapeStyle> containerBackground;
};

// Sizing changes nothing but the text cache, so it may be repeated with different proposals;
// placement takes its rectangle as settled and builds the node. The measurer is held by reference
// and must outlive the engine.
class LayoutEngine {
 public:
  explicit LayoutEngine(const TextMeasurer& measurer) : measurer_(measurer) {}

  Size sizeThatFits(const View& view, const Environment& env, ProposedSize proposal);
  LaidOutNode place(const View& view, const Environment& env, Rect rect, Preferences& preferences);

 private:
  std::vector<Size> stackChildSizes(const ViewNode& node, const Environment& env, Axis axis, ProposedSize proposal);
  Size frameSize(const ViewNode& node, const Environment& env, ProposedSize proposal);
  TextLayout layoutText(const ViewNode& node, const Environment& env, ProposedSize proposal);
  TextExtent measure(const TextRun& run, std::optional<double> wrapWidth);

  const TextMeasurer& measurer_;
  // Stacks measure each child several times with the same proposal; shaping
  // is the only costly leaf, so its answers are kept for the pass.
  std::map<std::string, TextExtent> textCache_;
};

// The environment a node hands to its children. A stack records its axis here, so a spacer finds
// the direction of the nearest stack above it even through padding or other wrappers in between.
Environment childEnvironment(const ViewNode& node, const Environment& env) {
  switch (node.kind) {
    case ViewKind::environment: return applied(env, node.environment);
    case ViewKind::vstack: {
      Environment child = env;
      child.stackAxis = Axis::vertical;
      return child;
    }
    case ViewKind::hstack: {
      Environment child = env;
      child.stackAxis = Axis::horizontal;
      return child;
    }
    default: return env;
  }
}

// An empty child gets neither a slot nor a gap in a stack. Only the node itself is looked at: an
// empty view wrapped in padding or a frame still counts as a child.
bool isEmpty(const View& view) { return view.node().kind == ViewKind::empty; }

// Takes insets off a proposed length. An unspecified length stays unspecified, and the result
// stops at 0: 10 less 16 gives 0.
std::optional<double> shrunk(std::optional<double> length, double by) {
  if (!length) return std::nullopt;
  return std::max(0.0, *length - by);
}

// Answers from the cache when it can. The key has to cover whatever changes the measurer's answer,
// so a new property that affects shaping must be added to it. A missing wrap width is written as
// -1 to keep it apart from a width of 0.
TextExtent LayoutEngine::measure(const TextRun& run, std::optional<double> wrapWidth) {
  char key[128];
  std::snprintf(key, sizeof key, "%s|%d|%d|%d|%.6f|%.4f|%.6f", run.font.familyName().c_str(),
                static_cast<int>(run.font.fontWeight()), static_cast<int>(run.font.design()),
                run.font.hasMonospacedDigits() ? 1 : 0, run.pointSize, run.tracking, wrapWidth.value_or(-1.0));
  // The text is joined outside the fixed buffer, so its length does not matter to the buffer's
  // size.
  std::string fullKey = std::string(key) + '\x1f' + std::string(run.text);
  if (auto found = textCache_.find(fullKey); found != textCache_.end()) return found->second;
  const TextExtent extent = measurer_.measure(run, wrapWidth);
  textCache_.emplace(std::move(fullKey), extent);
  return extent;
}

// Tries the natural size first, then wraps if the text is not held to one line, and otherwise
// shrinks and at last truncates. The proposed height is not consulted, so wrapped text can come
// out taller than its offer.
TextLayout LayoutEngine::layoutText(const ViewNode& node, const Environment& env, ProposedSize proposal) {
  const double baseSize = env.font.pointSize();
  TextRun run{node.string, env.font, baseSize, env.tracking};
  const bool singleLine = env.lineLimit.has_value() && *env.lineLimit == 1;
  const TextExtent natural = measure(run, std::nullopt);
  const std::optional<double> width = proposal.width;
  if (!width || std::isinf(*width) || natural.width <= *width + kFitTolerance) {
    return {{natural.width, natural.height}, baseSize, singleLine, false, natural.lineCount};
  }
  if (!singleLine) {
    const TextExtent wrapped = measure(run, *width);
    return {{wrapped.width, wrapped.height}, baseSize, false, false, wrapped.lineCount};
  }
  // One line that does not fit: shrink (width grows almost linearly with the
  // size, so a few corrections converge), and truncate only at the minimum.
  const double minimumScale = std::clamp(env.minimumScaleFactor, 0.0, 1.0);
  // The first guess is proportional: a text 200 wide offered 150 starts at 0.75, or at 0.8 if that
  // is the minimum. For an offer of zero or more the division is defined, because the natural
  // width was just found to be larger than the offer.
  double scale = std::max(minimumScale, *width / natural.width);
  // With a minimum scale of 1 there is no room to shrink, so the loop is skipped and the text is
  // truncated at full size.
  for (int attempt = 0; attempt < 8 && minimumScale < 1.0; ++attempt) {
    run.pointSize = baseSize * scale;
    const TextExtent scaled = measure(run, std::nullopt);
    if (scaled.width <= *width + kFitTolerance) {
      return {{scaled.width, scaled.height}, run.pointSize, true, false, 1};
    }
    if (scale <= minimumScale) break;
    // Scales by the remaining overshoot and a touch more, so that the next try does not land just
    // above the limit again. If 0.75 measured 153 for an offer of 150, the next scale is 0.75 *
    // 150 / 153 - 0.0005, about 0.7348.
    scale = std::max(minimumScale, scale * (*width / scaled.width) - 0.0005);
  }
  // Reached when the minimum scale is still too wide or the tries run out. Only the height is
  // taken from this measurement; the width is the offer, since the text is cut there.
  run.pointSize = baseSize * minimumScale;
  const TextExtent smallest = measure(run, std::nullopt);
  return {{std::max(0.0, *width), smallest.height}, run.pointSize, true, true, 1};
}

// Chooses the children's sizes, indexed like `node.children`, with empty children left at the
// default size. If the stack's length is unspecified, each visible child is simply asked for its
// size with that length open. Otherwise each is asked three times: at 0 and at infinity to learn
// its flexibility, then with its real share. Sizing and placement both rely on this method, so
// that they divide space by the same rule.
std::vector<Size> LayoutEngine::stackChildSizes(const ViewNode& node, const Environment& env, Axis axis,
                                                ProposedSize proposal) {
  const AxisView a{axis};
  std::vector<Size> sizes(node.children.size());
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (!isEmpty(node.children[i])) visible.push_back(i);
  }
  // Also keeps the count below from wrapping around: the size is unsigned, and 0 - 1 would be
  // huge.
  if (visible.empty()) return sizes;
  const double totalSpacing = node.spacing * static_cast<double>(visible.size() - 1);
  const std::optional<double> crossProposal = a.cross(proposal);
  const std::optional<double> mainProposal = a.main(proposal);

  if (!mainProposal) {
    for (std::size_t i : visible) sizes[i] = sizeThatFits(node.children[i], env, a.proposal(std::nullopt, crossProposal));
    return sizes;
  }

  // Flexibility: how much a child can grow beyond its minimum along the axis.
  std::vector<std::pair<double, std::size_t>> byFlexibility;
  // A child in a fixed frame of 40 answers 40 both times, giving 0, and is served first. A spacer
  // answers infinity to the second question and is served last.
  for (std::size_t i : visible) {
    const double least = a.main(sizeThatFits(node.children[i], env, a.proposal(0.0, crossProposal)));
    const double most = a.main(sizeThatFits(node.children[i], env, a.proposal(infinity, crossProposal)));
    byFlexibility.emplace_back(most - least, i);
  }
  // The stable sort keeps equally flexible children in their stack order.
  std::stable_sort(byFlexibility.begin(), byFlexibility.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });

  // With 100 offered, gaps of 10, a fixed child of 30 and two spacers whose minimum is below 25,
  // 80 remains after the gaps. The fixed child is offered 80 / 3 but takes 30, and the spacers
  // then get 50 / 2 and 25 / 1, so 25 each.
  double remaining = *mainProposal - totalSpacing;
  std::size_t left = byFlexibility.size();
  for (const auto& [flexibility, i] : byFlexibility) {
    (void)flexibility;
    // What remains turns negative when the gaps or earlier children took more than there was;
    // later children are then offered 0.
    const double share = std::max(0.0, remaining) / static_cast<double>(left);
    sizes[i] = sizeThatFits(node.children[i], env, a.proposal(share, crossProposal));
    // An unbounded offer stays unbounded (infinity minus infinity is NaN).
    if (!std::isinf(remaining)) remaining -= a.main(sizes[i]);
    --left;
  }
  return sizes;
}

// What a frame offers its child: its fixed length, or the offer it got held
// within its bounds.
ProposedSize frameChildProposal(const FrameOptions& f, ProposedSize proposal) {
  auto childLength = [](std::optional<double> fixed, std::optional<double> minimum, std::optional<double> maximum,
                        std::optional<double> proposed) -> std::optional<double> {
    if (fixed) return fixed;
    // Bounds only limit an offer that was made; they do not create one.
    if (!proposed) return std::nullopt;
    double length = *proposed;
    if (minimum) length = std::max(length, *minimum);
    // Applied after the minimum, so the maximum wins if the two conflict.
    if (maximum) length = std::min(length, *maximum);
    return length;
  };
  return {childLength(f.width, f.minWidth, f.maxWidth, proposal.width),
          childLength(f.height, f.minHeight, f.maxHeight, proposal.height)};
}

// Asks the child first, then settles each axis on its own. A fixed length ignores both the child
// and the offer; with no bounds the frame takes the child's length.
Size LayoutEngine::frameSize(const ViewNode& node, const Environment& env, ProposedSize proposal) {
  const FrameOptions& f = node.frame;
  const ProposedSize childProposal = frameChildProposal(f, proposal);
  const Size child = sizeThatFits(node.children.at(0), env, childProposal);

  auto ownLength = [](std::optional<double> fixed, std::optional<double> minimum, std::optional<double> maximum,
                      std::optional<double> proposed, double childLen) {
    if (fixed) return *fixed;
    double length = childLen;
    // Without an offer the child's length stands in for it, so the bounds merely clamp that
    // length.
    const double offered = proposed.value_or(childLen);
    // A minimum lets the frame get smaller than its child, and a maximum lets it grow beyond it.
    // With bounds 20 and 100 and a child of 50, an offer of 80 gives 80, an offer of 10 gives 20,
    // and an offer of 300 gives 100.
    if (minimum) length = std::max(*minimum, std::min(length, offered));
    if (maximum) length = std::min(*maximum, std::max(length, offered));
    return length;
  };
  return {ownLength(f.width, f.minWidth, f.maxWidth, proposal.width, child.width),
          ownLength(f.height, f.minHeight, f.maxHeight, proposal.height, child.height)};
}

// The proposal is an offer, not a limit: fixed frames, symbols and wrapped text may answer with
// more. Leaves read `env`, while containers and modifiers pass `inner` on to their children.
Size LayoutEngine::sizeThatFits(const View& view, const Environment& env, ProposedSize proposal) {
  const ViewNode& node = view.node();
  const Environment inner = childEnvironment(node, env);
  switch (node.kind) {
    case ViewKind::empty: return {};
    case ViewKind::vstack:
    case ViewKind::hstack: {
      const AxisView a{node.kind == ViewKind::hstack ? Axis::horizontal : Axis::vertical};
      const std::vector<Size> sizes = stackChildSizes(node, inner, a.axis, proposal);
      double mainLength = 0.0;
      double crossLength = 0.0;
      int visible = 0;
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (isEmpty(node.children[i])) continue;
        mainLength += a.main(sizes[i]);
        crossLength = std::max(crossLength, a.cross(sizes[i]));
        ++visible;
      }
      if (visible > 1) mainLength += node.spacing * (visible - 1);
      // A stack keeps to the length it is offered: children that cannot fit
      // (their gaps alone may be longer) run past its end and are clipped
      // there, instead of pushing the stack's neighbours aside.
      if (const std::optional<double> offered = a.main(proposal); offered && mainLength > *offered) {
        mainLength = std::max(0.0, *offered);
      }
      return a.size(mainLength, crossLength);
    }
    case ViewKind::spacer: {
      // An infinite offer must come back as infinity, since that is how a stack recognises a
      // spacer as flexible. The zero cross length keeps a spacer from widening its stack.
      const AxisView a{env.stackAxis};
      const double minimum = node.spacerMinLength.value_or(kDefaultSpacerMinLength);
      const double length = std::max(minimum, a.main(proposal).value_or(minimum));
      return a.size(length, 0.0);
    }
    case ViewKind::text: return layoutText(node, env, proposal).size;
    case ViewKind::image: {
      // The proposal is ignored, so a symbol does not shrink: at 10 points it is 12 wide and 11
      // tall.
      const double points = env.font.pointSize();
      return {points * kSymbolWidthPerPoint, points * kSymbolHeightPerPoint};
    }
    case ViewKind::shape: return {proposal.width.value_or(10.0), proposal.height.value_or(10.0)};
    case ViewKind::frame: return frameSize(node, inner, proposal);
    case ViewKind::padding: {
      const EdgeInsets& e = node.insets;
      // Insets come off the offer and are added back to the answer: with 8 on each side, an offer
      // of 100 reaches the child as 84, and a child of 50 makes 66.
      const Size child = sizeThatFits(node.children.at(0), inner,
                                      {shrunk(proposal.width, e.leading + e.trailing),
                                       shrunk(proposal.height, e.top + e.bottom)});
      return {child.width + e.leading + e.trailing, child.height + e.top + e.bottom};
    }
    // Only the first child decides the size. A background's second child is not asked; it is later
    // given the same rectangle as the first.
    case ViewKind::background:
    case ViewKind::link:
    case ViewKind::environment:
    case ViewKind::widgetURL:
    case ViewKind::containerBackground: return sizeThatFits(node.children.at(0), inner, proposal);
  }
  return {};
}

// Takes `rect` as final and does not check it against the view's wishes. Environment, widget URL
// and container background modifiers leave no node of their own: their child's node is returned in
// their place.
LaidOutNode LayoutEngine::place(const View& view, const Environment& env, Rect rect, Preferences& preferences) {
  const ViewNode& node = view.node();
  const Environment inner = childEnvironment(node, env);
  switch (node.kind) {
    case ViewKind::environment: return place(node.children.at(0), inner, rect, preferences);
    case ViewKind::widgetURL:
      if (!preferences.widgetURL) preferences.widgetURL = node.string;
      return place(node.children.at(0), inner, rect, preferences);
    case ViewKind::containerBackground:
      if (!preferences.containerBackground) preferences.containerBackground = node.containerStyle;
      return place(node.children.at(0), inner, rect, preferences);
    default: break;
  }

  LaidOutNode out;
  out.kind = node.kind;
  out.frame = rect;
  switch (node.kind) {
    case ViewKind::vstack:
    case ViewKind::hstack: {
      const AxisView a{node.kind == ViewKind::hstack ? Axis::horizontal : Axis::vertical};
      // The offer is now the stack's own rectangle, which can be smaller than the first proposal:
      // a stack that chose 80 out of 100 shares out 80 here.
      const std::vector<Size> sizes = stackChildSizes(node, inner, a.axis, {rect.width, rect.height});
      double offset = 0.0;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (isEmpty(node.children[i])) continue;
        const Size size = sizes[i];
        // A slot is exactly as long as its child but spans the whole stack crosswise, so the
        // alignment has room to act only across the stack.
        Rect slot = a.axis == Axis::horizontal ? Rect{rect.x + offset, rect.y, size.width, rect.height}
                                               : Rect{rect.x, rect.y + offset, rect.width, size.height};
        const Point origin = aligned(size, slot, node.stackAlignment);
        out.children.push_back(place(node.children[i], inner, {origin.x, origin.y, size.width, size.height}, preferences));
        offset += a.main(size) + node.spacing;
      }
      break;
    }
    case ViewKind::text: {
      // The sizing pass handed on only a size, so the font size, line count and truncation are
      // worked out again from the final width.
      const TextLayout text = layoutText(node, env, {rect.width, rect.height});
      out.text = node.string;
      out.font = env.font;
      out.fontSize = text.fontSize;
      out.tracking = env.tracking;
      out.singleLine = text.singleLine;
      out.truncated = text.truncated;
      out.lineCount = text.lineCount;
      out.multilineAlignment = env.multilineAlignment;
      out.foreground = env.foreground;
      break;
    }
    case ViewKind::image:
      out.text = node.string;
      out.font = env.font;
      out.fontSize = env.font.pointSize();
      out.foreground = env.foreground;
      break;
    case ViewKind::shape:
      out.shape = node.shape;
      out.radii = node.radii;
      out.cornerStyle = node.cornerStyle;
      out.fill = node.fill.value_or(env.foreground);
      break;
    // A link stays in the result as a node around its child, so its target keeps a rectangle.
    case ViewKind::link:
      out.link = node.string;
      out.children.push_back(place(node.children.at(0), inner, rect, preferences));
      break;
    case ViewKind::frame: {
      const FrameOptions& f = node.frame;
      // The child keeps the size it chooses and is not stretched to the frame; the alignment
      // decides where the difference goes.
      const Size child = sizeThatFits(node.children.at(0), inner, frameChildProposal(f, {rect.width, rect.height}));
      const Point origin = aligned(child, rect, f.alignment);
      out.children.push_back(place(node.children.at(0), inner, {origin.x, origin.y, child.width, child.height}, preferences));
      break;
    }
    case ViewKind::padding: {
      const EdgeInsets& e = node.insets;
      // Insets larger than the rectangle leave an empty content area, not a negative one.
      const Rect content{rect.x + e.leading, rect.y + e.top, std::max(0.0, rect.width - e.leading - e.trailing),
                         std::max(0.0, rect.height - e.top - e.bottom)};
      out.children.push_back(place(node.children.at(0), inner, content, preferences));
      break;
    }
    case ViewKind::background:
      // Drawing order: what is behind comes first.
      out.children.push_back(place(node.children.at(1), inner, rect, preferences));
      out.children.push_back(place(node.children.at(0), inner, rect, preferences));
      break;
    default: break;
  }
  return out;
}

}  // namespace

// There is no default label, so a compiler can warn when a new kind has no name. The final return
// covers values outside the enumeration.
const char* kindName(ViewKind kind) {
  switch (kind) {
    case ViewKind::empty: return "empty";
    case ViewKind::vstack: return "vstack";
    case ViewKind::hstack: return "hstack";
    case ViewKind::spacer: return "spacer";
    case ViewKind::text: return "text";
    case ViewKind::image: return "image";
    case ViewKind::shape: return "shape";
    case ViewKind::link: return "link";
    case ViewKind::frame: return "frame";
    case ViewKind::padding: return "padding";
    case ViewKind::background: return "background";
    case ViewKind::environment: return "environment";
    case ViewKind::widgetURL: return "widgetURL";
    case ViewKind::containerBackground: return "containerBackground";
  }
  return "empty";
}

LayoutResult layout(const View& view, Rect bounds, const TextMeasurer& measurer) {
  LayoutEngine engine(measurer);
  const Environment env;
  // One engine serves both passes, so placement can reuse text measured here. The root is placed
  // at the size it chose, not stretched to the bounds.
  const Size size = engine.sizeThatFits(view, env, {bounds.width, bounds.height});
  const Point origin = aligned(size, bounds, Alignment::center());
  Preferences preferences;
  LayoutResult result;
  result.root = engine.place(view, env, {origin.x, origin.y, size.width, size.height}, preferences);
  result.widgetURL = std::move(preferences.widgetURL);
  result.containerBackground = preferences.containerBackground;
  return result;
}

// Uses a fresh engine and the default environment for each call, so no measurements carry over
// between calls.
Size sizeThatFits(const View& view, ProposedSize proposal, const TextMeasurer& measurer) {
  LayoutEngine engine(measurer);
  return engine.sizeThatFits(view, Environment{}, proposal);
}

}  // namespace ui
