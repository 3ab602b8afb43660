// mossgate-widget-host run as its own process, in a private root
// (tests/support): an empty suite in a scratch configuration directory, and
// a PATH that holds only what each test puts there.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using HostRun = testsupport::Finished;

class HostProcessTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/widget-host-test"};

  void SetUp() override {
    testsupport::makeDirectory(scratch.path() / "config");
    testsupport::makeDirectory(scratch.path() / "bin");
  }

  // Runs the host with only the test's PATH and configuration directory.
  HostRun host(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOSSGATE_WIDGET_HOST_PATH);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (!variable.starts_with("PATH=") && !variable.starts_with("XDG_CONFIG_HOME=")) environment.push_back(variable);
    }
    environment.push_back("PATH=" + (scratch.path() / "bin").string());
    environment.push_back("XDG_CONFIG_HOME=" + (scratch.path() / "config").string());
    return testsupport::run(arguments, {.standardError = testsupport::StandardError::separate,
                                        .environment = std::move(environment)});
  }
};

// Checks every node of the tree: a kind and a four-number frame, and only
// the keys that apply to its kind.
void checkNode(const nlohmann::json& node, int& count) {
  ++count;
  ASSERT_TRUE(node.contains("kind"));
  ASSERT_TRUE(node["frame"].is_array());
  EXPECT_EQ(node["frame"].size(), 4u);
  const std::string kind = node["kind"];
  const bool textual = kind == "text" || kind == "image";
  EXPECT_EQ(node.contains("text"), textual) << kind;
  EXPECT_EQ(node.contains("fontSize"), textual) << kind;
  EXPECT_EQ(node.contains("foreground"), textual) << kind;
  EXPECT_EQ(node.contains("fill"), kind == "shape" || kind == "widget") << kind;
  if (node.contains("children")) {
    EXPECT_FALSE(node["children"].empty());
    for (const auto& child : node["children"]) checkNode(child, count);
  }
}

// Catches a tree with missing or stray keys, or a root that is not the
// widget with its background and URL.
TEST_F(HostProcessTest, TreeIsTheLaidOutWidget) {
  const HostRun run = host({"tree", "--family", "medium", "--entry", "placeholder"});
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  const nlohmann::json tree = nlohmann::json::parse(run.output);
  EXPECT_EQ(tree["kind"], "widget");
  EXPECT_EQ(tree["frame"], nlohmann::json::array({0, 0, 364, 170}));
  EXPECT_EQ(tree["fill"], "fill.tertiary");
  EXPECT_EQ(tree["link"], "mossgate://open");
  int count = 0;
  checkNode(tree, count);
  EXPECT_GT(count, 40);  // 30 bars and more
}

// Catches the timeline not reading the (empty) store, so no empty state.
TEST_F(HostProcessTest, TimelineWithNothingStoredShowsTheEmptyState) {
  const HostRun run = host({"tree", "--family", "small"});
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_NE(run.output.find("Open Mossgate and run a scan"), std::string::npos);
}

// Catches hit answers that disagree with the button's place.
TEST_F(HostProcessTest, HitNamesTheLinkAtThePoint) {
  struct Case {
    std::string x, y;
    int exitCode;
    std::string out;
  } cases[] = {
      {"30", "146", 0, "mossgate://quickclean\n"},
      {"85", "30", 0, "mossgate://open\n"},
      {"170", "10", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x + "," + c.y);
    const HostRun run = host({"hit", c.x, c.y, "--family", "small", "--entry", "placeholder"});
    EXPECT_EQ(run.exitStatus, c.exitCode) << run.error;
    EXPECT_EQ(run.output, c.out);
  }
}

// Catches open failing silently, or the URL reaching a shell instead of the
// opener as one argument.
TEST_F(HostProcessTest, OpenHandsTheURLToXdgOpenOrSaysThereIsNone) {
  const HostRun missing = host({"open", "30", "146", "--family", "small", "--entry", "placeholder"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.error.find("xdg-open"), std::string::npos);

  const fs::path opener = scratch.path() / "bin" / "xdg-open";
  const fs::path record = scratch.path() / "opened";
  testsupport::makeFile(opener, "#!/usr/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " + record.string() + "\n");
  fs::permissions(opener, fs::perms::owner_all);
  const HostRun opened = host({"open", "30", "146", "--family", "small", "--entry", "placeholder"});
  EXPECT_EQ(opened.exitStatus, 0) << opened.error;
  std::ifstream in(record);
  const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(arguments, "1|mossgate://quickclean|");
}

// Catches render writing nothing, the wrong pixel size, or accepting a file
// type it cannot write.
TEST_F(HostProcessTest, RenderWritesPngAndSvg) {
  const fs::path png = scratch.path() / "w.png";
  const HostRun run = host({"render", "--family", "medium", "--appearance", "dark", "--out", png.string()});
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  std::ifstream in(png, std::ios::binary);
  std::string header(24, '\0');
  in.read(header.data(), 24);
  ASSERT_EQ(header.substr(1, 3), "PNG");
  auto bigEndian = [&](std::size_t at) {
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(bigEndian(16), 728);
  EXPECT_EQ(bigEndian(20), 340);

  const fs::path svg = scratch.path() / "w.svg";
  EXPECT_EQ(host({"render", "--family", "small", "--out", svg.string()}).exitStatus, 0);
  EXPECT_GT(fs::file_size(svg), 100u);
  EXPECT_EQ(host({"render", "--family", "small", "--out", (scratch.path() / "w.bmp").string()}).exitStatus, 2);
  EXPECT_EQ(host({"render", "--family", "small", "--out", "/nonexistent-dir/w.png"}).exitStatus, 1);
}

// Catches a gallery that lists the wrong widget or writes no previews.
TEST_F(HostProcessTest, GalleryListsTheWidgetAndWritesPreviews) {
  const HostRun run = host({"gallery", "--out-dir", scratch.path().string()});
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_NE(run.output.find("Reclaimable Space"), std::string::npos);
  EXPECT_NE(run.output.find("How many gigabytes your dev tools are hoarding right now."), std::string::npos);
  EXPECT_NE(run.output.find("systemSmall systemMedium"), std::string::npos);
  EXPECT_TRUE(fs::exists(scratch.path() / "MossgateWidget-systemSmall-light.png"));
  EXPECT_TRUE(fs::exists(scratch.path() / "MossgateWidget-systemMedium-light.png"));
}

}  // namespace
