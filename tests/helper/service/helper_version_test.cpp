/*
 * Checks the version text the helper reports and the code-signing requirement it sets for its
 * clients. Property lists written inline are turned into bundles, and the text built from each
 * bundle is compared whole, as "MossgateHelper/short version/build number". The main bundle of the
 * test executable covers the case without an embedded list. The requirement text needs no bundle
 * and depends on the team identifier macro.
 */
#include "helper/service/helper_version.h"

#include <gtest/gtest.h>

#include "helper/service/privileged_helper_delegate.h"
#include "platform/foundation/ns_bundle.h"

namespace mossgate {
namespace {

// The entries are inserted as they are, without escaping, so callers must pass well-formed key and
// value elements.
std::string plist(const std::string& entries) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>";
}

// Catches a ping that shows a missing or non-string version value instead of "?", or reads the wrong keys.
TEST(HelperVersionTest, VersionComesFromTheInformationList) {
  // The two values are judged separately, so one bad value leaves the other intact: an integer 25
  // gives "1.12.0/?". An empty string is still a string and stays empty, giving "MossgateHelper//"
  // instead of question marks.
  const struct {
    const char* name;
    std::string propertyList;
    const char* expected;
  } cases[] = {
      {"both keys",
       plist("<key>CFBundleShortVersionString</key><string>1.12.0</string>"
             "<key>CFBundleVersion</key><string>25</string>"),
       "MossgateHelper/1.12.0/25"},
      {"no keys", plist("<key>CFBundleIdentifier</key><string>app.Mossgate.Helper</string>"), "MossgateHelper/?/?"},
      {"only the short version", plist("<key>CFBundleShortVersionString</key><string>2.0</string>"),
       "MossgateHelper/2.0/?"},
      {"an integer build number",
       plist("<key>CFBundleShortVersionString</key><string>1.12.0</string>"
             "<key>CFBundleVersion</key><integer>25</integer>"),
       "MossgateHelper/1.12.0/?"},
      {"a list and a boolean",
       plist("<key>CFBundleShortVersionString</key><array><string>1</string></array>"
             "<key>CFBundleVersion</key><true/>"),
       "MossgateHelper/?/?"},
      {"empty strings",
       plist("<key>CFBundleShortVersionString</key><string></string><key>CFBundleVersion</key><string></string>"),
       "MossgateHelper//"},
      {"a list at the top", R"(<plist version="1.0"><array><string>1.12.0</string></array></plist>)",
       "MossgateHelper/?/?"},
      {"not a property list", "CFBundleVersion=25", "MossgateHelper/?/?"},
      {"nothing", "", "MossgateHelper/?/?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text that cannot be parsed, or has no dictionary at the top, must still give a bundle that
    // can be queried.
    const auto bundle = foundation::NSBundle::bundleWithInfoPropertyList(c.propertyList);
    EXPECT_EQ(helperVersionString(bundle), c.expected);
  }
}

// Catches a test executable picking up an information list it never embedded.
TEST(HelperVersionTest, ExecutableWithoutListAnswersQuestionMarks) {
  // This holds only while the test executable is built without an information list of its own.
  EXPECT_EQ(helperVersionString(foundation::NSBundle::mainBundle()), "MossgateHelper/?/?");
}

// Catches a client requirement that loses a clause or quotes the team or identifier wrongly.
TEST(HelperVersionTest, ClientRequirementNamesTeamAndApp) {
  // The std::string is needed because + cannot join two string literals. The comparison is exact,
  // so spacing, quotes and clause order count too.
  EXPECT_EQ(clientRequirementText(), std::string("anchor apple generic and certificate leaf[subject.OU] = \"") +
                                         MOSSGATE_TEAM_ID + "\" and identifier \"app.Mossgate\"");
}

}  // namespace
}  // namespace mossgate
