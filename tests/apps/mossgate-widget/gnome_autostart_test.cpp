// --autostart on GNOME: the widget's GNOME Shell extension is turned on,
// once the user agrees, instead of an XDG autostart entry that would start a
// second widget; elsewhere the entry is copied as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/mossgate-widget/gnome_shell_extension.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace mossgatewidget {
namespace {

namespace fs = std::filesystem;

// Catches GNOME missed in a desktop list, or found in a name that only
// contains it.
TEST(GnomeAutostart, FindsGnomeInTheDesktopList) {
  const struct {
    const char* desktops;
    bool gnome;
  } cases[] = {
      {"GNOME", true},          {"ubuntu:GNOME", true}, {"GNOME-Classic:GNOME", true}, {"KDE", false},
      {"GNOME-Flashback", false}, {"", false},          {"sway:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktops);
    EXPECT_EQ(gnomeDesktop(c.desktops), c.gnome);
  }
}

// Catches a change to the user's shell made on an unclear answer, or
// without asking when there is no terminal.
TEST(GnomeAutostart, OnlyYesOrAFlagIsConsent) {
  const struct {
    bool flag;
    std::optional<std::string> typed;
    Consent consent;
  } cases[] = {
      {true, std::nullopt, Consent::given},  {false, std::nullopt, Consent::unasked},
      {false, "y", Consent::given},          {false, " Yes ", Consent::given},
      {false, "", Consent::declined},        {false, "n", Consent::declined},
      {false, "yes please", Consent::declined}, {false, "y es", Consent::declined},
      {false, "ok", Consent::declined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.value_or("(no terminal)"));
    EXPECT_EQ(consentFrom(c.flag, c.typed), c.consent);
  }
}

class GnomeAutostartProgram : public testing::Test {
 protected:
  testsupport::ScratchDirectory scratch_{"/tmp/gnome-autostart-test"};
  fs::path home() const { return scratch_.path() / "home"; }
  fs::path userEntry() const { return home() / ".config/autostart/app.Mossgate.Widget.desktop"; }
  fs::path calls() const { return scratch_.path() / "gnome-extensions-calls"; }

  void SetUp() override {
    testsupport::makeDirectory(home());
    // A gnome-extensions that keeps its arguments, and fails when asked to.
    testsupport::makeFile(scratch_.path() / "bin/gnome-extensions",
                          "#!/bin/sh\necho \"$*\" >> " + calls().string() +
                              "\n[ ! -e " + (scratch_.path() / "refuse").string() +
                              " ] || { echo 'Extension does not exist' >&2; exit 2; }\n");
    fs::permissions(scratch_.path() / "bin/gnome-extensions", fs::perms::owner_all);
  }

  // Runs `mossgate-widget --autostart ARGUMENTS` on DESKTOPS with nothing
  // on standard input, or, given `typed`, at a terminal where that is typed.
  testsupport::Finished autostart(const std::string& desktops, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& typed = std::nullopt) const {
    std::string command = "exec " + std::string(MOSSGATE_WIDGET_PATH) + " --autostart";
    for (const std::string& argument : arguments) command += " " + argument;
    // script(1) gives the program a terminal and types the answer there.
    const std::string atTerminal = "printf '%s\\n' \"$1\" | script -qec \"$0\" /dev/null";
    const std::vector<std::string> argv = typed ? std::vector<std::string>{"/bin/sh", "-c", atTerminal, command, *typed}
                                                : std::vector<std::string>{"/bin/sh", "-c", command + " </dev/null"};
    return testsupport::run(
        argv, {.standardError = testsupport::StandardError::separate,
               .environment = std::vector<std::string>{
                   "PATH=" + (scratch_.path() / "bin").string() + ":/usr/bin:/bin", "HOME=" + home().string(),
                   "XDG_CONFIG_HOME=" + (home() / ".config").string(), "XDG_CURRENT_DESKTOP=" + desktops,
                   "LANG=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"}});
  }

  std::string calledWith() const {
    std::ifstream in(calls());
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// Catches an extension left off, or a second widget started by an XDG
// autostart entry beside it (one from before is taken away).
TEST_F(GnomeAutostartProgram, TurnsOnTheExtensionWhenTheUserAgrees) {
  testsupport::makeFile(userEntry(), "[Desktop Entry]\n");
  const auto turnedOn = autostart("ubuntu:GNOME", {"--yes"});
  EXPECT_EQ(turnedOn.exitStatus, 0) << turnedOn.error;
  EXPECT_EQ(calledWith(), std::string("enable ") + kGnomeShellExtensionUuid + "\n");
  EXPECT_FALSE(fs::exists(userEntry()));
}

// Catches the user's shell changed without a yes: not at a terminal, nor on
// any answer but yes; and a yes that enables nothing.
TEST_F(GnomeAutostartProgram, AsksAtATerminalAndRefusesWithoutOne) {
  const auto unasked = autostart("GNOME", {});
  EXPECT_EQ(unasked.exitStatus, 2);
  EXPECT_NE(unasked.error.find("--yes"), std::string::npos) << unasked.error;
  const auto declined = autostart("GNOME", {}, "n");
  EXPECT_EQ(declined.exitStatus, 1) << declined.output;
  EXPECT_NE(declined.output.find("[y/N]"), std::string::npos) << declined.output;
  EXPECT_EQ(calledWith(), "");
  const auto agreed = autostart("GNOME", {}, "yes");
  EXPECT_EQ(agreed.exitStatus, 0) << agreed.output << agreed.error;
  EXPECT_EQ(calledWith(), std::string("enable ") + kGnomeShellExtensionUuid + "\n");
  EXPECT_FALSE(fs::exists(userEntry()));
}

// Catches a failure of gnome-extensions reported as success.
TEST_F(GnomeAutostartProgram, SaysWhyTheShellRefused) {
  testsupport::makeFile(scratch_.path() / "refuse");
  const auto refused = autostart("GNOME", {"--yes"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.error.find("Extension does not exist"), std::string::npos) << refused.error;
}

// Catches other desktops sent to GNOME Shell, or left without the entry.
TEST_F(GnomeAutostartProgram, ElsewhereCopiesTheAutostartEntry) {
  const auto turnedOn = autostart("KDE", {});
  EXPECT_EQ(turnedOn.exitStatus, 0) << turnedOn.error;
  EXPECT_TRUE(fs::exists(userEntry()));
  EXPECT_EQ(calledWith(), "");
}

}  // namespace
}  // namespace mossgatewidget
