// The label catalogs: the template covers every label in the code, the German
// catalog translates all of it, and lookups follow LC_MESSAGES with English
// as written wherever a catalog has no entry.

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "localization/localized_label.h"

namespace mossgate {
namespace {

namespace fs = std::filesystem;

// msgid → msgstr of a catalog written without line wrapping (the header's
// empty msgid left out).
std::map<std::string, std::string> entries(std::istream& in) {
  std::map<std::string, std::string> result;
  std::string line, id;
  const auto quoted = [](const std::string& text, std::size_t from) {
    return text.substr(from + 1, text.size() - from - 2);
  };
  while (std::getline(in, line)) {
    if (line.starts_with("msgid \"")) id = quoted(line, 6);
    if (line.starts_with("msgstr \"") && !id.empty()) result[id] = quoted(line, 7);
  }
  return result;
}

std::map<std::string, std::string> catalogFile(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return entries(in);
}

// The labels xgettext finds in the sources today, as the template's script
// extracts them.
std::set<std::string> labelsInCode() {
  std::string sources;
  for (const char* folder : {"widget", "apps"}) {
    const fs::path root = fs::path(MOSSGATE_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& file : fs::recursive_directory_iterator(root)) {
      if (file.path().extension() == ".cpp") sources += " '" + file.path().string() + "'";
    }
  }
  // The catalogue's target names are labels too.
  sources += " '" + (fs::path(MOSSGATE_SOURCE_DIR) / "companion/catalogue.cpp").string() + "'";
  const std::string command = std::string(XGETTEXT_EXECUTABLE) +
                              " --language=C++ --from-code=UTF-8 --keyword= --keyword=localizedLabel:1"
                              " --keyword=labelKey:1 --no-wrap --output=-" + sources;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, got);
  std::istringstream in(output);
  std::set<std::string> labels;
  for (const auto& [id, text] : entries(in)) labels.insert(id);
  return labels;
}

// Catches a label added to the code without running po/update-template.sh,
// which would leave it untranslatable.
TEST(LabelCatalog, TemplateHasEveryLabelInTheCode) {
  const auto labels = labelsInCode();
  ASSERT_GE(labels.size(), 10u) << "xgettext found too few labels; is it installed?";
  const auto template_ = catalogFile(fs::path(MOSSGATE_SOURCE_DIR) / "po/mossgate.pot");
  for (const std::string& label : labels) EXPECT_TRUE(template_.contains(label)) << "not in po/mossgate.pot: " << label;
}

// Catches a German catalog with a gap (an English label on a German desktop)
// or a translation that drops the figure's placeholder.
TEST(LabelCatalog, GermanTranslatesEveryLabelAndKeepsItsFigure) {
  const auto template_ = catalogFile(fs::path(MOSSGATE_SOURCE_DIR) / "po/mossgate.pot");
  const auto german = catalogFile(fs::path(MOSSGATE_SOURCE_DIR) / "po/de.po");
  for (const auto& [label, unused] : template_) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(german.contains(label));
    const std::string& translation = german.at(label);
    EXPECT_FALSE(translation.empty());
    EXPECT_EQ(translation.find("%@") != std::string::npos, label.find("%@") != std::string::npos);
  }
}

class LocalizedLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_MESSAGES, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/setup.sh generates it";
  }
  void TearDown() override { (void)std::setlocale(LC_MESSAGES, "C"); }
};

// Catches labels that bypass the catalog, or figures put in the wrong place:
// the German desktop must not read "Updated vor 2 Stunden" or "Clean 12,4 GB".
TEST_F(LocalizedLabelTest, GermanLabelsFromTheBuiltCatalog) {
  bindLabelCatalogs(MOSSGATE_BUILT_LOCALEDIR);
  const struct {
    const char* key;
    const char* figure;
    const char* expected;
  } cases[] = {
      {"Updated %@", "vor 2 Stunden", "Aktualisiert vor 2 Stunden"},
      {"Clean %@", "12,4 GB", "12,4 GB bereinigen"},
      {"Quick Clean %@", "12,4 GB", "12,4 GB schnell bereinigen"},
      {"All-time: %@", "312 GB", "Insgesamt: 312 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(localizedLabel(c.key, c.figure), c.expected);
  }
  EXPECT_EQ(localizedLabel("FREED \u00B7 30 DAYS"), "FREIGEGEBEN \u00B7 30 TAGE");
  (void)std::setlocale(LC_MESSAGES, "C");
  EXPECT_EQ(localizedLabel("Clean %@", "12.4 GB"), "Clean 12.4 GB");
}

// Catches a lookup that shows nothing, or the key's placeholder, when the
// German catalog lacks a label: it shows in English as written.
TEST_F(LocalizedLabelTest, LabelMissingFromTheCatalogShowsInEnglish) {
  bindLabelCatalogs(MOSSGATE_PARTIAL_LOCALEDIR);
  EXPECT_EQ(localizedLabel("selected to clean"), "zum Bereinigen ausgewählt");
  EXPECT_EQ(localizedLabel("Updated %@", "vor 2 Stunden"), "Updated vor 2 Stunden");
}

}  // namespace
}  // namespace mossgate
