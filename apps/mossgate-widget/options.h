#pragma once

// Command-line options of mossgate-widget.

#include <optional>
#include <string>
#include <vector>

#include "platform/widgetkit/widget_family.h"
#include "result/result.h"

namespace mossgatewidget {

struct Options {
  // The size to show; empty means the one remembered from last time.
  std::optional<widgetkit::WidgetFamily> family;
  bool autostart = false;  // turn on starting with the desktop session, then exit
  bool yes = false;        // with --autostart: consent given, nothing asked
  bool help = false;
};

// Parses the arguments after the program name; a mistake is a usage problem.
[[nodiscard]] mossgate::Result<Options> parseOptions(const std::vector<std::string>& arguments);

[[nodiscard]] const char* usage();

}  // namespace mossgatewidget
