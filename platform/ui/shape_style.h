#pragma once

// What fills a shape or colours a text: a hierarchical level of the current
// foreground, a system colour (optionally at an opacity), the gradient the
// toolkit derives from a colour, or a level of the system fills. Styles stay
// symbolic until the renderer resolves them for an appearance (palette.h).

#include <string>

namespace ui {

enum class HierarchicalLevel { primary, secondary, tertiary, quaternary };

enum class SystemColor { green };

class ShapeStyle {
 public:
  enum class Kind {
    hierarchical,  // a level of the current foreground colour
    color,         // a system colour at `opacity`
    gradient,      // the standard gradient derived from a system colour
    fill,          // a level of the system fill styles (container backgrounds)
  };

  [[nodiscard]] static ShapeStyle primary() { return ShapeStyle(Kind::hierarchical, HierarchicalLevel::primary); }
  [[nodiscard]] static ShapeStyle secondary() { return ShapeStyle(Kind::hierarchical, HierarchicalLevel::secondary); }
  [[nodiscard]] static ShapeStyle tertiary() { return ShapeStyle(Kind::hierarchical, HierarchicalLevel::tertiary); }
  [[nodiscard]] static ShapeStyle quaternary() { return ShapeStyle(Kind::hierarchical, HierarchicalLevel::quaternary); }
  [[nodiscard]] static ShapeStyle color(SystemColor color) { return ShapeStyle(Kind::color, color); }
  [[nodiscard]] static ShapeStyle green() { return color(SystemColor::green); }
  // The fill style at a hierarchical level (`.fill.tertiary`).
  [[nodiscard]] static ShapeStyle fill(HierarchicalLevel level) { return ShapeStyle(Kind::fill, level); }

  // The same colour at `opacity` (0 to 1); only meaningful for a colour.
  [[nodiscard]] ShapeStyle opacity(double value) const {
    ShapeStyle copy = *this;
    copy.opacity_ = value;
    return copy;
  }
  // The gradient derived from this colour (`Color.green.gradient`).
  [[nodiscard]] ShapeStyle gradient() const {
    ShapeStyle copy = *this;
    copy.kind_ = Kind::gradient;
    return copy;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] HierarchicalLevel level() const { return level_; }
  [[nodiscard]] SystemColor systemColor() const { return color_; }
  [[nodiscard]] double opacityValue() const { return opacity_; }

  // How the style reads in the laid-out tree: "secondary", "green",
  // "green.opacity(0.18)", "green.gradient", "fill.tertiary".
  [[nodiscard]] std::string description() const;

  friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;

 private:
  ShapeStyle(Kind kind, HierarchicalLevel level) : kind_(kind), level_(level) {}
  ShapeStyle(Kind kind, SystemColor color) : kind_(kind), color_(color) {}

  Kind kind_;
  HierarchicalLevel level_ = HierarchicalLevel::primary;
  SystemColor color_ = SystemColor::green;
  double opacity_ = 1.0;
};

}  // namespace ui
