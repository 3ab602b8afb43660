// Cost of drawing the widget, beside a named baseline.
//
//   widget_render_bench [--rounds N] [--process-rounds M]
//
// In process, per family, median of N renders (default 200) from a snapshot
// stored in a real suite:
//   - baseline: bare cairo/Pango drawing of the same texts at the same places
//     on a surface of the same size (no provider, no views, no layout);
//   - timeline + layout: provider (suite read, decode), views, layout;
//   - + draw: the above and drawing to a 2x ARGB surface;
//   - + PNG: the above and encoding the PNG to memory.
// As a process, median of M runs (default 20) of
//   mossgate-widget-host render --family F --entry timeline --out X.png
// beside the baseline process: this program drawing the same four texts of
// the small widget with bare cairo/Pango and writing the PNG the same way.
// Peak resident memory of each comes from /usr/bin/time (its %M), which
// forks from a small process, so the figure is the child's own.
// The suite and images live in a scratch directory under $TMPDIR, removed at
// the end.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/ns_user_defaults.h"
#include "platform/ui/cairo_renderer.h"
#include "platform/ui/palette.h"
#include "platform/ui/pango_text.h"
#include "platform/ui/png_encoder.h"
#include "platform/widgetkit/widget_host.h"
#include "platform/widgetkit/widget_metrics.h"
#include "widget/declaration/mossgate_widget.h"
#include "widget/format/figure_format.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

extern char** environ;

namespace {

double medianOf(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

double medianMilliseconds(int rounds, const std::function<void()>& run) {
  std::vector<double> samples;
  run();  // warm font caches and the allocator
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return medianOf(std::move(samples));
}

mossgate::WidgetSnapshot benchSnapshot() {
  mossgate::WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = 3'250'000'000;
  snapshot.lastScan = foundation::Date::now().addingTimeInterval(-7200);
  snapshot.allTimeFreedBytes = 312'000'000'000;
  for (int day = 0; day < 30; ++day) {
    snapshot.days.push_back({foundation::Date::now().addingTimeInterval(86400.0 * (day - 29)),
                             day % 3 == 0 ? 173'000'000LL * (day + 1) : 0});
  }
  return snapshot;
}

// The baseline: every text node of the rendered widget drawn directly with a
// Pango layout at its place, on a surface of the same size.
void bareDraw(const std::vector<ui::DrawCommand>& commands, ui::Size size, const ui::PangoTextMeasurer& text) {
  ui::UniqueSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * 2),
                                                       static_cast<int>(size.height * 2)));
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, 2, 2);
  const auto context = text.drawingContext();
  pango_cairo_update_context(cr, context.get());
  for (const ui::DrawCommand& command : commands) {
    if (command.kind != ui::DrawCommand::Kind::text) continue;
    const ui::TextRun run{command.text.text, command.text.font, command.text.fontSize, command.text.tracking};
    ui::UniquePangoLayout layout = text.makeLayout(run, std::nullopt, false, ui::TextAlignment::leading, context.get());
    cairo_move_to(cr, command.text.rect.x, command.text.rect.y);
    pango_cairo_show_layout(cr, layout.get());
  }
  cairo_destroy(cr);
}

// The baseline process: the small widget's four texts drawn with bare
// cairo/Pango at their places, written as a PNG.
int bareProcess(const char* path) {
  const ui::PangoTextMeasurer text;
  struct Line {
    const char* text;
    ui::Font font;
    double x, y;
  } lines[] = {
      {"Mossgate", ui::Font::system(11, ui::FontWeight::semibold), 33, 16},
      {"12.4 GB", ui::Font::system(30, ui::FontWeight::bold, ui::FontDesign::rounded), 16, 52},
      {"selected to clean", ui::Font::system(10), 16, 92},
      {"Clean 3.25 GB", ui::Font::system(10, ui::FontWeight::semibold), 37, 138},
  };
  ui::UniqueSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 340, 340));
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, 2, 2);
  const auto context = text.drawingContext();
  pango_cairo_update_context(cr, context.get());
  for (const Line& line : lines) {
    const ui::TextRun run{line.text, line.font, line.font.pointSize(), 0.0};
    ui::UniquePangoLayout layout = text.makeLayout(run, std::nullopt, false, ui::TextAlignment::leading, context.get());
    cairo_move_to(cr, line.x, line.y);
    pango_cairo_show_layout(cr, layout.get());
  }
  cairo_destroy(cr);
  const auto png = ui::encodePng(surface.get());
  if (!png) return 1;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return out ? 0 : 1;
}

struct ProcessFigures {
  double milliseconds = 0.0;
  double peakMegabytes = -1.0;  // negative: not measured
  bool ok = true;
};

// Runs `arguments` with stdout discarded; false when it could not run or failed.
bool spawnQuietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProcessFigures runProcess(const std::vector<std::string>& arguments, int rounds, const std::filesystem::path& scratch) {
  ProcessFigures figures;
  std::vector<double> samples;
  for (int round = 0; round <= rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    figures.ok = spawnQuietly(arguments) && figures.ok;
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (round > 0) samples.push_back(elapsed);  // the first run warms the page cache
  }
  figures.milliseconds = medianOf(std::move(samples));

  const std::string report = (scratch / "time.out").string();
  std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), arguments.begin(), arguments.end());
  if (std::filesystem::exists("/usr/bin/time") && spawnQuietly(timed)) {
    std::ifstream in(report);
    long kilobytes = 0;
    if (in >> kilobytes) figures.peakMegabytes = static_cast<double>(kilobytes) / 1024.0;
  }
  return figures;
}

void processRow(const std::string& what, const ProcessFigures& figures) {
  if (figures.peakMegabytes < 0) {
    std::printf("  %-46s %8.2f ms   (peak n/a: no /usr/bin/time)\n", what.c_str(), figures.milliseconds);
  } else {
    std::printf("  %-46s %8.2f ms %8.1f MB\n", what.c_str(), figures.milliseconds, figures.peakMegabytes);
  }
}

int intOption(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

// Every text colour's WCAG contrast on the surface it is drawn on, beside
// the baseline of the same style drawn in its shape colour (the platform's
// levels, which text used before).
void printTextContrast() {
  std::printf("\ntext contrast (WCAG 2 ratio; AA asks at least 4.5 for text this small)\n");
  std::printf("  %-10s %-22s %16s %10s\n", "appearance", "text", "baseline:shape", "text");
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    const ui::RGBA card =
        ui::composited(ui::resolve(ui::ShapeStyle::fill(ui::HierarchicalLevel::tertiary), appearance).top,
                       ui::widgetBase(appearance));
    const ui::RGBA capsule = ui::composited(ui::resolve(ui::ShapeStyle::green().opacity(0.18), appearance).top, card);
    const struct {
      const char* name;
      ui::ShapeStyle style;
      ui::RGBA background;
    } rows[] = {{"primary (figure)", ui::ShapeStyle::primary(), card},
                {"secondary (captions)", ui::ShapeStyle::secondary(), card},
                {"tertiary (All-time)", ui::ShapeStyle::tertiary(), card},
                {"green on its capsule", ui::ShapeStyle::green(), capsule}};
    for (const auto& row : rows) {
      const auto ratio = [&](ui::RGBA colour) { return ui::contrastRatio(ui::composited(colour, row.background), row.background); };
      std::printf("  %-10s %-22s %16.2f %10.2f\n", appearance == ui::Appearance::light ? "light" : "dark", row.name,
                  ratio(ui::resolve(row.style, appearance).top), ratio(ui::resolveText(row.style, appearance).top));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare-process") == 0) return bareProcess(argv[2]);
  const int rounds = intOption(argc, argv, "--rounds", 200);
  const int processRounds = intOption(argc, argv, "--process-rounds", 20);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/widget-render-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path scratch = pattern;
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  {
    const auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
    const std::string json = mossgate::encodeWidgetSnapshot(benchSnapshot());
    if (!defaults || !defaults->setObject(foundation::Data(json.begin(), json.end()), mossgate::kSnapshotKey)) {
      std::fprintf(stderr, "cannot store the snapshot under %s\n", scratch.c_str());
      std::filesystem::remove_all(scratch);
      return 1;
    }
  }

  const widgetkit::WidgetConfiguration widget = mossgate::MossgateWidgetBundle().body().at(0);
  const ui::PangoTextMeasurer text;
  bool ok = true;
  std::printf("widget render, median of %d renders in one process (milliseconds)\n", rounds);
  std::printf("  %-8s %14s %16s %12s %12s\n", "family", "baseline:bare", "timeline+layout", "+draw", "+PNG");
  for (widgetkit::WidgetFamily family : {widgetkit::WidgetFamily::systemSmall, widgetkit::WidgetFamily::systemMedium}) {
    const auto first = widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::timeline, text);
    if (!first.widget) return 1;
    const ui::RenderOptions options{first.widget->size, 2.0, ui::Appearance::light, widgetkit::kWidgetCornerRadius};
    const double bare = medianMilliseconds(rounds, [&] { bareDraw(first.widget->commands, first.widget->size, text); });
    const double laid = medianMilliseconds(rounds, [&] {
      ok = ok && widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::timeline, text).widget.has_value();
    });
    const double drawn = medianMilliseconds(rounds, [&] {
      const auto outcome = widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::timeline, text);
      ok = ok && ui::renderImage(outcome.widget->commands, options, text) != nullptr;
    });
    const double png = medianMilliseconds(rounds, [&] {
      const auto outcome = widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::timeline, text);
      const ui::UniqueSurface image = ui::renderImage(outcome.widget->commands, options, text);
      ok = ok && ui::encodePng(image.get()).has_value();
    });
    std::printf("  %-8s %14.2f %16.2f %12.2f %12.2f\n", family == widgetkit::WidgetFamily::systemSmall ? "small" : "medium",
                bare, laid, drawn, png);
  }

  std::printf("\nwhole process, median of %d runs, and peak resident memory\n", processRounds);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ProcessFigures bare =
      runProcess({self, "--bare-process", (scratch / "bare.png").string()}, processRounds, scratch);
  ok = ok && bare.ok;
  processRow("baseline: bare cairo/Pango texts to PNG", bare);
  for (const char* family : {"small", "medium"}) {
    const std::string out = (scratch / (std::string(family) + ".png")).string();
    const ProcessFigures host = runProcess(
        {MOSSGATE_WIDGET_HOST_PATH, "render", "--family", family, "--entry", "timeline", "--out", out}, processRounds,
        scratch);
    ok = ok && host.ok;
    processRow(std::string("mossgate-widget-host render --family ") + family, host);
  }
  printTextContrast();
  std::filesystem::remove_all(scratch);
  if (!ok) std::fprintf(stderr, "a render failed\n");
  return ok ? 0 : 1;
}
