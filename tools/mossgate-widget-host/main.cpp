// mossgate-widget-host: runs the widget extension's bundle the way the
// system's widget host would, and shows, renders, inspects or clicks it.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ui/cairo_renderer.h"
#include "platform/ui/pango_text.h"
#include "platform/widgetkit/widget_host.h"
#include "platform/widgetkit/widget_metrics.h"
#include "tools/mossgate-widget-host/options.h"
#include "widget/declaration/mossgate_widget.h"

// POSIX leaves it to the program to declare environ; openURL passes it on so that the opener runs
// with this process's environment.
extern char** environ;

namespace widgethost {
namespace {

// The tree as JSON with one node per line, indented by depth: readable in a
// terminal and still one valid JSON document.
void printTree(const nlohmann::ordered_json& node, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  // Works on a copy, since erasing the children from the node itself would lose the subtree that
  // is still to be printed.
  nlohmann::ordered_json own = node;
  own.erase("children");
  std::string line = own.dump();
  if (!node.contains("children")) {
    out += indent + line;
    return;
  }
  line.pop_back();  // the closing brace; the children follow
  // A node {"a":1} with one child {"b":2} prints as {"a":1,"children":[ on the first line, the
  // child indented by two spaces on the second, and ]} on the third.
  out += indent + line + ",\"children\":[\n";
  const auto& children = node["children"];
  for (std::size_t i = 0; i < children.size(); ++i) {
    printTree(children[i], depth + 1, out);
    // JSON allows no comma after the last element. The newline comes from here because a call ends
    // its own text without one.
    out += i + 1 < children.size() ? ",\n" : "\n";
  }
  out += indent + "]}";
}

mossgate::Problem fail(std::string message) { return {.description = std::move(message)}; }

// The exit status for what stopped a command: 2 for a usage error, 1 otherwise.
int exitStatusFor(const mossgate::Problem& problem) {
  std::fprintf(stderr, "mossgate-widget-host: %s\n", problem.description.c_str());
  if (problem.kind != mossgate::Problem::Kind::usage) return 1;
  std::fputs(usage(), stderr);
  return 2;
}

// The size test must come first: for a text shorter than the suffix the subtraction would wrap and
// compare would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

mossgate::Status writeImage(const widgetkit::RenderedWidget& widget, const Options& options,
                            const ui::PangoTextMeasurer& text, const std::string& path) {
  const ui::RenderOptions render{widget.size, options.scale, options.appearance, widgetkit::kWidgetCornerRadius};
  const auto error = endsWith(path, ".svg") ? ui::renderSvg(widget.commands, render, text, path)
                                            : ui::renderPng(widget.commands, render, text, path);
  if (error) return fail(*error);
  return {};
}

// Hands `url` to the desktop's opener. The URL is one argument of a direct
// exec, never text for a shell.
mossgate::Status openURL(const std::string& url) {
  const char* opener = "xdg-open";
  std::vector<char*> argv{const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, opener, nullptr, nullptr, argv.data(), environ);
  if (spawned == ENOENT) return fail("no URL opener: xdg-open is not installed or not on PATH; the link is " + url);
  if (spawned != 0) return fail(std::string("could not start xdg-open: ") + std::strerror(spawned));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string("waiting for xdg-open: ") + std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("xdg-open could not open " + url + " (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  }
  std::printf("opened %s\n", url.c_str());
  return {};
}

mossgate::Status gallery(const widgetkit::WidgetConfiguration& widget, const Options& options,
                         const ui::PangoTextMeasurer& text) {
  std::printf("%s\n  %s\n  kind: %s\n  families:", widget.displayName.c_str(), widget.widgetDescription.c_str(),
              widget.kind.c_str());
  for (widgetkit::WidgetFamily family : widget.families) std::printf(" %s", widgetkit::familyName(family));
  std::printf("\n");
  const std::filesystem::path directory = options.outDir.empty() ? "." : options.outDir;
  for (widgetkit::WidgetFamily family : widget.families) {
    const widgetkit::RenderOutcome outcome =
        widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::previewSnapshot, text);
    if (!outcome.widget) return fail(outcome.error);
    const std::string name = widget.kind + "-" + widgetkit::familyName(family) + "-" +
                             (options.appearance == ui::Appearance::dark ? "dark" : "light") + ".png";
    const std::string path = (directory / name).string();
    if (const auto written = writeImage(*outcome.widget, options, text, path); !written.ok()) return written;
    std::printf("  preview %s: %s\n", widgetkit::familyName(family), path.c_str());
  }
  return {};
}

mossgate::Status run(const Options& options) {
  const std::vector<widgetkit::WidgetConfiguration> widgets = mossgate::MossgateWidgetBundle().body();
  const widgetkit::WidgetConfiguration& widget = widgets.front();
  const ui::PangoTextMeasurer text;
  if (options.command == Command::gallery) return gallery(widget, options, text);

  const widgetkit::RenderOutcome outcome = widgetkit::renderWidget(widget, *options.family, options.entry, text);
  if (!outcome.widget) return fail(outcome.error);
  const widgetkit::RenderedWidget& rendered = *outcome.widget;
  switch (options.command) {
    case Command::render:
      if (const auto written = writeImage(rendered, options, text, options.out); !written.ok()) return written;
      std::printf("%s\n", options.out.c_str());
      return {};
    case Command::tree: {
      std::string out;
      printTree(widgetkit::treeJson(rendered), 0, out);
      std::cout << out << '\n';
      return {};
    }
    case Command::hit:
    case Command::open: {
      const auto url = widgetkit::urlAt(rendered, options.point);
      if (!url) {
        return fail("the point lies outside the " + std::to_string(static_cast<int>(rendered.size.width)) + " x " +
                    std::to_string(static_cast<int>(rendered.size.height)) + " point widget");
      }
      if (options.command == Command::hit) {
        std::printf("%s\n", url->c_str());
        return {};
      }
      return openURL(*url);
    }
    case Command::gallery: break;
  }
  return {};
}

}  // namespace
}  // namespace widgethost

int main(int argc, char** argv) {
  // Labels follow LC_MESSAGES; numbers on the command line stay in the C
  // locale's form, so LC_NUMERIC is left alone.
  (void)std::setlocale(LC_CTYPE, "");
  (void)std::setlocale(LC_MESSAGES, "");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(widgethost::usage(), stdout);
    return 0;
  }
  const auto parsed = widgethost::parseOptions(arguments);
  if (!parsed.ok()) return widgethost::exitStatusFor(parsed.failure());
  const auto ran = widgethost::run(parsed.value());
  return ran.ok() ? 0 : widgethost::exitStatusFor(ran.failure());
}
