// The catalogue against the helper's own admission, in a private root where
// /Users/alice is a real home.

#include <filesystem>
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
using mossgate::companion::TargetKind;
using mossgate::companion::TargetScope;

// Alice's passwd entry, in the private accounts, names this home.
const fs::path kHome = "/Users/alice";
const mossgate::Caller kAlice = testsupport::callerFor(testsupport::kAlice);

// Catches a target the helper would refuse: the companion would offer a clean
// that can only fail. Checked for the location and for an entry inside it.
TEST(CatalogueTest, EveryTargetIsAdmittedByTheHelper) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  testsupport::ScratchDirectory home(kHome);
  for (const CatalogueTarget& target : catalogue()) {
    SCOPED_TRACE(target.location);
    const fs::path location = kHome / target.location;
    testsupport::makeFile(location / "entry" / "blob");
    if (target.scope == TargetScope::whole) {
      EXPECT_TRUE(mossgate::companion::helperWouldAdmit(location.string(), kAlice));
    }
    EXPECT_TRUE(mossgate::companion::helperWouldAdmit((location / "entry").string(), kAlice));
  }
}

// Catches an unsafe default: toolchains and the trash are what the user
// installed or threw away, and quick clean must stay a subset of the selection.
TEST(CatalogueTest, DefaultsLeaveInstalledThingsAlone) {
  for (const CatalogueTarget& target : catalogue()) {
    SCOPED_TRACE(target.location);
    if (target.kind == TargetKind::toolchain || target.kind == TargetKind::trash) {
      EXPECT_FALSE(target.selectedByDefault);
      EXPECT_FALSE(target.quickClean);
    }
    if (target.quickClean) {
      EXPECT_TRUE(target.selectedByDefault);
    }
    EXPECT_FALSE(target.description.empty());
    EXPECT_FALSE(target.location.starts_with('/'));
  }
}

// Catches bytes counted twice: no target may lie inside another.
TEST(CatalogueTest, NoTargetLiesInsideAnother) {
  for (const CatalogueTarget& outer : catalogue()) {
    for (const CatalogueTarget& inner : catalogue()) {
      if (&outer == &inner) continue;
      EXPECT_FALSE(foundation::pathIsAtOrBelow("/" + std::string(inner.location), "/" + std::string(outer.location)))
          << inner.location << " lies in " << outer.location;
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

}  // namespace
