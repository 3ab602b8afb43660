/*
 * Turns a laid-out tree into JSON by recursion, each parent's own keys before its children, in the
 * order they are assigned.
 */
#include "platform/ui/tree_json.h"

#include <cmath>

namespace ui {
namespace {

// Frames are kept to 1/1000 point so the output is stable and readable.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

}  // namespace

nlohmann::ordered_json toJson(const LaidOutNode& node) {
  nlohmann::ordered_json out;
  out["kind"] = kindName(node.kind);
  // Four numbers in braces become a JSON array; an x of 1.23456 is written as 1.235.
  out["frame"] = {rounded(node.frame.x), rounded(node.frame.y), rounded(node.frame.width), rounded(node.frame.height)};
  if (node.kind == ViewKind::text || node.kind == ViewKind::image) {
    out["text"] = node.text;
    out["fontSize"] = rounded(node.fontSize);
  }
  if (node.foreground) out["foreground"] = node.foreground->description();
  if (node.fill) out["fill"] = node.fill->description();
  if (node.kind == ViewKind::link) out["link"] = node.link;
  // A leaf gets no "children" key at all, rather than an empty array, so readers must allow for
  // its absence.
  if (!node.children.empty()) {
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const LaidOutNode& child : node.children) children.push_back(toJson(child));
    out["children"] = std::move(children);
  }
  return out;
}

}  // namespace ui
