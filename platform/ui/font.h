#pragma once

// Fonts as the declarative toolkit names them: a text style (caption,
// caption 2) or the system font at a size, with a weight, a design and
// optionally monospaced (tabular) digits. The point sizes behind the text
// styles and the typefaces behind the designs live in font.cpp.

#include <optional>
#include <string>

namespace ui {

enum class TextStyle { body, caption, caption2 };

enum class FontWeight { regular, medium, semibold, bold };

enum class FontDesign { standard, rounded, monospaced };

class Font {
 public:
  [[nodiscard]] static Font body() { return Font(TextStyle::body); }
  [[nodiscard]] static Font caption() { return Font(TextStyle::caption); }
  [[nodiscard]] static Font caption2() { return Font(TextStyle::caption2); }
  [[nodiscard]] static Font system(double size, FontWeight weight = FontWeight::regular,
                                   FontDesign design = FontDesign::standard) {
    return Font(size, weight, design);
  }

  [[nodiscard]] Font weight(FontWeight value) const {
    Font copy = *this;
    copy.weight_ = value;
    return copy;
  }
  [[nodiscard]] Font monospacedDigit() const {
    Font copy = *this;
    copy.monospacedDigit_ = true;
    return copy;
  }

  // The size in points: the explicit size, or the text style's.
  [[nodiscard]] double pointSize() const;
  [[nodiscard]] std::optional<TextStyle> textStyle() const { return textStyle_; }
  [[nodiscard]] FontWeight fontWeight() const { return weight_; }
  [[nodiscard]] FontDesign design() const { return design_; }
  [[nodiscard]] bool hasMonospacedDigits() const { return monospacedDigit_; }

  // The typeface family that draws this design (fontconfig name).
  [[nodiscard]] std::string familyName() const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  explicit Font(TextStyle style) : textStyle_(style) {}
  Font(double size, FontWeight weight, FontDesign design) : size_(size), weight_(weight), design_(design) {}

  std::optional<TextStyle> textStyle_;
  double size_ = 0.0;
  FontWeight weight_ = FontWeight::regular;
  FontDesign design_ = FontDesign::standard;
  bool monospacedDigit_ = false;
};

}  // namespace ui
