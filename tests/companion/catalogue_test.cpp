// The catalogue against the helper's own admission, in a private root where
// /Users/alice is a real home.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "companion/catalogue.h"
#include "companion/helper_admission.h"
#include "platform/foundation/ns_string_path.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using mossgate::companion::catalogue;
using mossgate::companion::CatalogueTarget;
using mossgate::companion::Remover;
using mossgate::companion::TargetKind;
using mossgate::companion::TargetScope;

// Alice's passwd entry, in the private accounts, names this home.
const fs::path kHome = "/Users/alice";
const mossgate::Caller kAlice = testsupport::callerFor(testsupport::kAlice);

// Catches a target sent to the wrong remover: one the helper would refuse
// (the clean could only fail), or one the helper manages that the companion
// removes itself (bypassing the allowlist). Checked for the location and
// for an entry inside it.
TEST(CatalogueTest, TheHelperAdmitsExactlyTheTargetsItRemoves) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  testsupport::ScratchDirectory home(kHome);
  for (const CatalogueTarget& target : catalogue()) {
    if (target.scope == TargetScope::projectDiscovery) continue;
    SCOPED_TRACE(target.id);
    const fs::path location = kHome / target.location;
    testsupport::makeFile(location / "entry" / "blob");
    const bool byHelper = target.remover == Remover::helper;
    if (target.scope == TargetScope::whole) {
      EXPECT_EQ(mossgate::companion::helperWouldAdmit(location.string(), kAlice), byHelper);
    }
    EXPECT_EQ(mossgate::companion::helperWouldAdmit((location / "entry").string(), kAlice), byHelper);
  }
}

// Catches an unsafe default or an id that scripts cannot rely on: toolchains
// and the trash are what the user installed or threw away, quick clean must
// stay a subset of the selection, every id is unique and plain, and every
// entry has a name no other has and says what it is and what the user loses.
TEST(CatalogueTest, DefaultsLeaveInstalledThingsAloneAndIdsAreUnique) {
  std::set<std::string_view> ids;
  std::set<std::string_view> names;
  for (const CatalogueTarget& target : catalogue()) {
    SCOPED_TRACE(target.id);
    if (target.kind == TargetKind::toolchain || target.kind == TargetKind::trash) {
      EXPECT_FALSE(target.selectedByDefault);
      EXPECT_FALSE(target.quickClean);
    }
    if (target.quickClean) {
      EXPECT_TRUE(target.selectedByDefault);
    }
    EXPECT_TRUE(ids.insert(target.id).second);
    EXPECT_TRUE(std::ranges::all_of(target.id, [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || (c >= '0' && c <= '9'); }));
    EXPECT_FALSE(target.name.empty());
    EXPECT_TRUE(names.insert(target.name).second);
    EXPECT_FALSE(target.description.empty());
    EXPECT_FALSE(target.loses.empty());
    EXPECT_FALSE(target.location.starts_with('/'));
    EXPECT_EQ(mossgate::companion::targetWithId(target.id), &target);
  }
  for (const char* id : {"pip-cache", "go-build-cache", "yarn-cache", "pnpm-cache", "npx-cache", "playwright-browsers",
                         "jetbrains-caches", "mozilla-cache", "chromium-cache", "thumbnails", "bazel-cache", "ccache",
                         "sccache", "huggingface-cache", "torch-cache", "other-caches", "trash", "projects"}) {
    EXPECT_NE(mossgate::companion::targetWithId(id), nullptr) << id;
  }
}

// Catches bytes counted twice: no target may lie inside another, except
// directly inside a remainder, which leaves that entry to its own target.
TEST(CatalogueTest, NoTargetLiesInsideAnother) {
  for (const CatalogueTarget& outer : catalogue()) {
    for (const CatalogueTarget& inner : catalogue()) {
      if (&outer == &inner || outer.location.empty() || inner.location.empty()) continue;
      const std::string innerPath = "/" + std::string(inner.location);
      const std::string outerPath = "/" + std::string(outer.location);
      if (outer.scope == TargetScope::remainder && innerPath.substr(0, innerPath.rfind('/')) == outerPath) {
        continue;
      }
      EXPECT_FALSE(foundation::pathIsAtOrBelow(innerPath, outerPath)) << inner.location << " lies in " << outer.location;
    }
  }
}

// Catches the companion offering what the helper refuses: a credential file
// and a link out of a cache.
TEST(CatalogueTest, RefusedEntriesAreNotOffered) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  testsupport::ScratchDirectory home(kHome);
  testsupport::makeFile(kHome / "Documents/thesis.tex");
  testsupport::makeLink(kHome / "Documents", kHome / ".cache/documents");
  testsupport::makeFile(kHome / ".cache/credentials.json");
  EXPECT_FALSE(mossgate::companion::helperWouldAdmit((kHome / ".cache/documents").string(), kAlice));
  EXPECT_FALSE(mossgate::companion::helperWouldAdmit((kHome / ".cache/credentials.json").string(), kAlice));
  EXPECT_FALSE(mossgate::companion::helperWouldAdmit((kHome / "Documents").string(), kAlice));
}

// Catches a toolchain's credential or settings file that the helper would
// delete when named: for root and for the home's own user alike.
TEST(CatalogueTest, ToolchainCredentialsAreRefusedForEveryCaller) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  testsupport::ScratchDirectory home(kHome);
  const char* const files[] = {
      ".cargo/credentials.toml", ".cargo/credentials", ".cargo/config.toml", ".m2/settings.xml",
      ".m2/settings-security.xml", ".gradle/gradle.properties", ".npm/.npmrc", ".yarn/.yarnrc.yml",
      ".yarn/.yarnrc", ".cache/.pypirc", ".cache/.netrc", ".cache/.git-credentials", ".conda/.condarc",
      ".nuget/NuGet/NuGet.Config", ".android/adbkey", ".android/adbkey.pub", ".android/debug.keystore",
  };
  const mossgate::Caller root{.uid = 0, .gid = 0, .supplementaryGroups = {}};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    testsupport::makeOwned(kHome / file, testsupport::kAlice);
    EXPECT_FALSE(mossgate::companion::helperWouldAdmit((kHome / file).string(), root));
    EXPECT_FALSE(mossgate::companion::helperWouldAdmit((kHome / file).string(), kAlice));
  }
  // The folders around them stay cleanable: the names, not the places, are protected.
  testsupport::makeOwned(kHome / ".cargo/registry/cache/x.crate", testsupport::kAlice);
  EXPECT_TRUE(mossgate::companion::helperWouldAdmit((kHome / ".cargo/registry/cache/x.crate").string(), kAlice));
}

}  // namespace
