#include "apps/mossgate-widget/output_name.h"

#include <algorithm>

namespace mossgatewidget {
namespace {

std::string geometryText(const ScreenArea& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
         std::to_string(g.y);
}

// What the widget called a monitor before names were made stable.
std::string earlierName(const OutputIdentity& output) {
  return output.connector.empty() ? geometryText(output.geometry) : output.connector;
}

}  // namespace

bool isXWaylandStandIn(const std::string& connector) {
  constexpr std::string_view kPrefix = "XWAYLAND";
  return connector.size() > kPrefix.size() && connector.starts_with(kPrefix) &&
         std::all_of(connector.begin() + kPrefix.size(), connector.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string stableOutputName(const OutputIdentity& output) {
  const bool standIn = isXWaylandStandIn(output.connector);
  if (standIn && !output.compositorName.empty()) return output.compositorName;
  if (!standIn && !output.connector.empty()) return output.connector;
  if (!output.manufacturer.empty() || !output.model.empty()) {
    return output.manufacturer + (output.manufacturer.empty() || output.model.empty() ? "" : " ") + output.model;
  }
  return standIn ? output.connector : geometryText(output.geometry);
}

std::vector<std::string> outputNames(const OutputIdentity& output) {
  std::vector<std::string> names{stableOutputName(output), earlierName(output)};
  // XWayland numbers the outputs in the order the compositor announces
  // them, which is the order a Wayland client lists them in too.
  if (!output.connector.empty() && !isXWaylandStandIn(output.connector)) {
    names.push_back("XWAYLAND" + std::to_string(output.index));
  }
  std::vector<std::string> unique;
  for (std::string& name : names) {
    if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(std::move(name));
  }
  return unique;
}

}  // namespace mossgatewidget
