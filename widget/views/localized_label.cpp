#include "widget/views/localized_label.h"

namespace mossgate {

std::string localizedLabel(std::string_view key) { return std::string(key); }

std::string localizedLabel(std::string_view key, std::string_view argument) {
  std::string text(localizedLabel(key));
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace mossgate
