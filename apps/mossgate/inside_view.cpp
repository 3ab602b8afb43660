#include "apps/mossgate/inside_view.h"

#include <algorithm>

#include "localization/localized_label.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

InsideView insideView(const std::vector<mossgate::companion::InsidePart>& parts, const std::string& home,
                      std::int64_t now, size_t most) {
  InsideView view;
  for (const auto& part : parts) {
    if (view.lines.size() == most) {
      view.moreParts += 1;
      view.moreBytes += part.bytes;
      continue;
    }
    const std::string path = mossgatectl::displayPath(home, part.path);
    InsideLine line{.name = part.filesTogether ? mossgate::localizedLabel("Files directly in %@", path) : path,
                    .bytes = part.bytes,
                    .ageDays = std::nullopt};
    if (part.lastModified > 0) line.ageDays = std::max<std::int64_t>(0, (now - part.lastModified) / kSecondsPerDay);
    view.lines.push_back(std::move(line));
  }
  return view;
}

}  // namespace mossgateapp
