#pragma once

// Command-line options of mossgate-widget-host.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/palette.h"
#include "platform/widgetkit/widget_family.h"
#include "platform/widgetkit/widget_host.h"
#include "result/result.h"

namespace widgethost {

enum class Command { gallery, render, tree, hit, open };

struct Options {
  Command command = Command::gallery;
  std::optional<widgetkit::WidgetFamily> family;
  ui::Appearance appearance = ui::Appearance::light;
  widgetkit::EntryRequest entry = widgetkit::EntryRequest::timeline;
  std::string out;     // render: the image file (.png or .svg)
  std::string outDir;  // gallery: where the previews go
  double scale = 2.0;  // pixels per point in PNGs
  ui::Point point;     // hit, open
};

// Parses the arguments after the program name; a problem is of kind usage.
[[nodiscard]] mossgate::Result<Options> parseOptions(const std::vector<std::string>& arguments);

[[nodiscard]] const char* usage();

}  // namespace widgethost
