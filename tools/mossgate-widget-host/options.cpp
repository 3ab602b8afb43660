#include "tools/mossgate-widget-host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace widgethost {
namespace {

// Accepts a text only if strtod consumes all of it: "2x" stops at the x and is refused. Empty text
// is refused first, because strtod would stop where the text ends and give 0. errno is cleared
// beforehand since strtod sets it only on a range error, and isfinite turns away "nan" and "inf",
// which strtod reads as numbers.
std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The size test comes first, as the unsigned subtraction would wrap for a text shorter than the
// suffix. Case counts, so "card.PNG" does not end with ".png".
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

mossgate::Problem failure(std::string message) {
  return {.description = std::move(message), .kind = mossgate::Problem::Kind::usage};
}

}  // namespace

const char* usage() {
  return "usage: mossgate-widget-host gallery [--appearance light|dark] [--out-dir DIR]\n"
         "       mossgate-widget-host render --family small|medium [--appearance light|dark]\n"
         "                            [--entry placeholder|timeline] [--scale N] --out FILE.png|FILE.svg\n"
         "       mossgate-widget-host tree --family small|medium [--entry placeholder|timeline]\n"
         "       mossgate-widget-host hit X Y --family small|medium [--entry placeholder|timeline]\n"
         "       mossgate-widget-host open X Y --family small|medium [--entry placeholder|timeline]\n"
         "X and Y are points from the widget's top-left corner.\n";
}

mossgate::Result<Options> parseOptions(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return failure("no command given");
  Options options;
  const std::string& command = arguments[0];
  if (command == "gallery") {
    options.command = Command::gallery;
  } else if (command == "render") {
    options.command = Command::render;
  } else if (command == "tree") {
    options.command = Command::tree;
  } else if (command == "hit") {
    options.command = Command::hit;
  } else if (command == "open") {
    options.command = Command::open;
  } else {
    return failure("unknown command \"" + command + "\"");
  }

  std::vector<std::string> positional;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool takesValue = argument == "--family" || argument == "--appearance" || argument == "--entry" ||
                            argument == "--out" || argument == "--out-dir" || argument == "--scale";
    if (!takesValue) {
      if (argument.size() > 2 && argument.starts_with("--")) return failure("unknown option " + argument);
      positional.push_back(argument);
      continue;
    }
    if (i + 1 >= arguments.size()) return failure(argument + " needs a value");
    const std::string& value = arguments[++i];
    if (argument == "--family") {
      if (value == "small") {
        options.family = widgetkit::WidgetFamily::systemSmall;
      } else if (value == "medium") {
        options.family = widgetkit::WidgetFamily::systemMedium;
      } else {
        return failure("--family is small or medium, not \"" + value + "\"");
      }
    } else if (argument == "--appearance") {
      if (value == "light") {
        options.appearance = ui::Appearance::light;
      } else if (value == "dark") {
        options.appearance = ui::Appearance::dark;
      } else {
        return failure("--appearance is light or dark, not \"" + value + "\"");
      }
    } else if (argument == "--entry") {
      if (value == "placeholder") {
        options.entry = widgetkit::EntryRequest::placeholder;
      } else if (value == "timeline") {
        options.entry = widgetkit::EntryRequest::timeline;
      } else {
        return failure("--entry is placeholder or timeline, not \"" + value + "\"");
      }
    } else if (argument == "--out") {
      options.out = value;
    } else if (argument == "--out-dir") {
      options.outDir = value;
    } else if (argument == "--scale") {
      const auto scale = parseNumber(value);
      if (!scale || *scale <= 0.0 || *scale > 16.0) return failure("--scale is a number above 0 and at most 16");
      options.scale = *scale;
    }
  }

  const bool needsPoint = options.command == Command::hit || options.command == Command::open;
  if (needsPoint) {
    if (positional.size() != 2) return failure(command + " takes X and Y in points");
    const auto x = parseNumber(positional[0]);
    const auto y = parseNumber(positional[1]);
    if (!x || !y) return failure("X and Y must be numbers");
    options.point = {*x, *y};
  } else if (!positional.empty()) {
    return failure("unexpected argument \"" + positional.front() + "\"");
  }
  if (options.command != Command::gallery && !options.family) return failure(command + " needs --family small|medium");
  if (options.command == Command::render) {
    if (options.out.empty()) return failure("render needs --out FILE.png or FILE.svg");
    if (!endsWith(options.out, ".png") && !endsWith(options.out, ".svg")) {
      return failure("--out must end in .png or .svg");
    }
  }
  return options;
}

}  // namespace widgethost
