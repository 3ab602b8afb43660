// open-url: the handler of the widget's links (x-scheme-handler/mossgate).
// From a desktop it answers with a notification; from a terminal it prints.

#include <cstdio>
#include <string>
#include <string_view>

#include "companion/desktop_notification.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgatectl {

namespace {

constexpr char kUsage[] = "usage: mossgatectl open-url URL\n";

void tellDesktop(const char* title, const CommandOutcome& outcome) {
  if (const auto shown = mossgate::companion::sendDesktopNotification(title, outcome.summary); !shown.ok()) {
    std::fprintf(stderr, "mossgatectl: %s\nmossgatectl: %s\n", outcome.summary.c_str(), shown.problem().c_str());
  }
}

}  // namespace

mossgate::Status runOpenUrl(const Arguments& arguments) {
  if (arguments.size() != 1) {
    std::fputs(kUsage, stderr);
    return failed(mossgate::Problem::Kind::usage, kUsage);
  }
  const Link link = linkFor(arguments[0]);
  if (link == Link::unknown) {
    std::fprintf(stderr, "mossgatectl: unknown link '%s': only mossgate://open and mossgate://quickclean are handled\n",
                 arguments[0].c_str());
    return failed(mossgate::Problem::Kind::unknownLink, "unknown link '" + arguments[0] + "'");
  }
  const bool desktop = mossgate::companion::reportsToDesktop();
  if (link == Link::open) {
    const CommandOutcome outcome = scanAndReport(false, desktop);
    if (desktop) tellDesktop("Reclaimable space", outcome);
    return outcome.status;
  }
  // The click on the widget's quick-clean button is the user's confirmation.
  const CommandOutcome outcome =
      cleanAndReport({.choice = CleanChoice::quick, .ids = {}, .paths = {}, .dryRun = false, .confirmed = true, .json = false,
                      .quiet = desktop});
  if (desktop) tellDesktop("Quick clean", outcome);
  return outcome.status;
}

}  // namespace mossgatectl
