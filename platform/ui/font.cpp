#include "platform/ui/font.h"

namespace ui {

double Font::pointSize() const {
  if (!textStyle_) return size_;
  // Close to the desktop platform's text styles; caption sits one point above
  // caption 2 so the two stay distinguishable side by side.
  switch (*textStyle_) {
    case TextStyle::body: return 13.0;
    case TextStyle::caption: return 11.0;
    case TextStyle::caption2: return 10.0;
  }
  return 13.0;
}

std::string Font::familyName() const {
  // Inter for the plain design (it has tabular figures), Comfortaa for the
  // rounded one, JetBrains Mono for the monospaced one; DejaVu, then
  // whichever installed font fontconfig finds with the glyphs (Debian's Noto
  // fonts for Kannada and the like), covers any glyph they lack.
  switch (design_) {
    case FontDesign::standard: return "Inter";
    case FontDesign::rounded: return "Comfortaa";
    case FontDesign::monospaced: return "JetBrains Mono";
  }
  return "Inter";
}

}  // namespace ui
