#pragma once

// Points, sizes, rectangles and alignments of the view toolkit. All lengths
// are in points; the renderer alone knows about pixels.

#include <limits>
#include <optional>

namespace ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  [[nodiscard]] double maxX() const { return x + width; }
  [[nodiscard]] double maxY() const { return y + height; }
  [[nodiscard]] bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0.0;
  double leading = 0.0;
  double bottom = 0.0;
  double trailing = 0.0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// The size a parent offers a child. An absent dimension asks for the child's
// ideal size; 0 asks for its minimum and infinity for its maximum.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
};

enum class Axis { horizontal, vertical };

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
  static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// Where a child of `size` sits inside `container` for `alignment`.
[[nodiscard]] inline Point aligned(Size size, Rect container, Alignment alignment) {
  Point origin{container.x, container.y};
  switch (alignment.horizontal) {
    case HorizontalAlignment::leading: break;
    case HorizontalAlignment::center: origin.x += (container.width - size.width) / 2.0; break;
    case HorizontalAlignment::trailing: origin.x += container.width - size.width; break;
  }
  switch (alignment.vertical) {
    case VerticalAlignment::top: break;
    case VerticalAlignment::center: origin.y += (container.height - size.height) / 2.0; break;
    case VerticalAlignment::bottom: origin.y += container.height - size.height; break;
  }
  return origin;
}

}  // namespace ui
