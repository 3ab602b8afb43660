#include "apps/mossgate-widget/options.h"

#include <utility>

namespace mossgatewidget {

const char* usage() {
  return "usage: mossgate-widget [--family small|medium]\n"
         "       mossgate-widget --autostart [--yes]\n"
         "Shows the Reclaimable Space widget on the desktop. Right-click it to change its size.\n"
         "--autostart starts it with every desktop session from now on; on GNOME it turns on\n"
         "the widget's GNOME Shell extension, once you agree (--yes agrees without asking).\n";
}

namespace {

mossgate::Problem misuse(std::string what) {
  return {.description = std::move(what), .kind = mossgate::Problem::Kind::usage};
}

}  // namespace

mossgate::Result<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--autostart") {
      options.autostart = true;
    } else if (argument == "--yes") {
      options.yes = true;
    } else if (argument == "--family" || argument.starts_with("--family=")) {
      std::string value;
      if (argument == "--family") {
        if (i + 1 >= arguments.size()) return misuse("--family needs a value: small or medium");
        value = arguments[++i];
      } else {
        value = argument.substr(std::string("--family=").size());
      }
      if (value == "small") {
        options.family = widgetkit::WidgetFamily::systemSmall;
      } else if (value == "medium") {
        options.family = widgetkit::WidgetFamily::systemMedium;
      } else {
        return misuse("--family is small or medium, not \"" + value + "\"");
      }
    } else {
      return misuse("unknown argument \"" + argument + "\"");
    }
  }
  if (options.autostart && options.family) return misuse("--autostart takes no other option");
  if (options.yes && !options.autostart) return misuse("--yes goes with --autostart");
  return options;
}

}  // namespace mossgatewidget
