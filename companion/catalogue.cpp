#include "companion/catalogue.h"

#include <algorithm>

#include "localization/localized_label.h"

namespace mossgate::companion {

namespace {

using enum TargetKind;
using enum TargetScope;
using enum Remover;
using mossgate::labelKey;

// Quick clean holds only what comes back by itself without a long download;
// toolchains, the trash, models and browsers fetched for tests are never
// selected by default. No location lies inside another except directly in a
// remainder, which leaves that entry to its own target, so no byte is
// counted twice. Locations that a home lacks are not shown.
constexpr CatalogueTarget kCatalogue[] = {
    // ~/.cache, broken out by the tool that owns each folder.
    {"pip-cache", labelKey("pip cache"),
     ".cache/pip", whole, cache, helper, labelKey("pip's downloaded packages and built wheels"),
     labelKey("pip downloads and builds packages again on the next install"), true, true},
    {"go-build-cache", labelKey("Go build cache"),
     ".cache/go-build", whole, buildOutput, helper, labelKey("Go's cache of compiled packages and test results"),
     labelKey("The next go build compiles every package again"), true, true},
    {"yarn-cache", labelKey("Yarn cache"), ".cache/yarn", whole, cache, helper, labelKey("Yarn 1's package cache"),
     labelKey("Yarn downloads packages again on the next install"), true, true},
    {"pnpm-cache", labelKey("pnpm metadata cache"),
     ".cache/pnpm", whole, cache, helper, labelKey("pnpm's package metadata cache"),
     labelKey("pnpm fetches package metadata again"), true, true},
    {"ccache", labelKey("ccache"), ".cache/ccache", whole, buildOutput, helper,
     labelKey("ccache's cached compiler results"),
     labelKey("The next C and C++ builds compile everything once more"), true, true},
    {"sccache", labelKey("sccache"), ".cache/sccache", whole, buildOutput, helper,
     labelKey("sccache's cached compiler results"),
     labelKey("The next Rust and C++ builds compile everything once more"), true, true},
    {"thumbnails", labelKey("Thumbnails"),
     ".cache/thumbnails", whole, cache, helper, labelKey("Thumbnails of pictures and documents"),
     labelKey("File managers draw the thumbnails again as you browse"), true, true},
    {"mozilla-cache", labelKey("Firefox cache"), ".cache/mozilla", whole, cache, helper,
     labelKey("Firefox's web cache"),
     labelKey("Pages load from the network until the cache fills again; logins and history stay"), true, true},
    {"chromium-cache", labelKey("Chromium cache"), ".cache/chromium", whole, cache, helper,
     labelKey("Chromium's web cache"),
     labelKey("Pages load from the network until the cache fills again; logins and history stay"), true, true},
    {"chrome-cache", labelKey("Google Chrome cache"),
     ".cache/google-chrome", whole, cache, helper, labelKey("Google Chrome's web cache"),
     labelKey("Pages load from the network until the cache fills again; logins and history stay"), true, true},
    {"jetbrains-caches", labelKey("JetBrains IDE caches"),
     ".cache/JetBrains", whole, cache, helper, labelKey("JetBrains IDEs' indexes and caches"),
     labelKey("Each IDE indexes its projects again, which takes minutes"), false, true},
    {"bazel-cache", labelKey("Bazel cache"),
     ".cache/bazel", whole, buildOutput, helper, labelKey("Bazel's output bases and repository cache"),
     labelKey("The next Bazel build fetches and builds everything again"), false, true},
    {"huggingface-cache", labelKey("Hugging Face models"),
     ".cache/huggingface", whole, cache, helper, labelKey("Models and data sets from the Hugging Face Hub"),
     labelKey("Models download again when used, often gigabytes each"), false, false},
    {"torch-cache", labelKey("PyTorch Hub models"),
     ".cache/torch", whole, cache, helper, labelKey("PyTorch Hub models and checkpoints"),
     labelKey("Models download again when used"), false, false},
    {"playwright-browsers", labelKey("Playwright browsers"),
     ".cache/ms-playwright", whole, toolchain, helper, labelKey("Browsers downloaded for Playwright tests"),
     labelKey("Tests cannot run until `playwright install` downloads the browsers again"), false, false},
    {"other-caches", labelKey("Other caches"), ".cache", remainder, cache, helper,
     labelKey("Other programs' caches in ~/.cache"),
     labelKey("Each program rebuilds or downloads what it kept there"), false, true},

    // Package managers and toolchains in their own folders.
    {"npm-cache", labelKey("npm cache"), ".npm/_cacache", whole, cache, helper,
     labelKey("npm's content-addressed package cache"),
     labelKey("npm downloads packages again on the next install"), true, true},
    {"npx-cache", labelKey("npx packages"), ".npm/_npx", whole, cache, helper,
     labelKey("Packages npx fetched to run commands"),
     labelKey("npx downloads them again on the next run"), true, true},
    {"cargo-sources", labelKey("Cargo sources"),
     ".cargo/registry/src", whole, buildOutput, helper, labelKey("Cargo sources unpacked from the crate cache"),
     labelKey("Cargo unpacks them again from its archives"), true, true},
    {"cargo-archives", labelKey("Cargo crate archives"),
     ".cargo/registry/cache", whole, cache, helper, labelKey("Downloaded crate archives"),
     labelKey("Cargo downloads crates again on the next build"), false, true},
    {"cargo-index", labelKey("Cargo registry index"),
     ".cargo/registry/index", whole, cache, helper, labelKey("Cargo's copy of the registry index"),
     labelKey("Cargo fetches the index again on the next build"), false, true},
    {"cargo-git", labelKey("Cargo Git checkouts"),
     ".cargo/git", whole, cache, helper, labelKey("Git dependencies Cargo cloned and checked out"),
     labelKey("Cargo clones them again on the next build"), false, true},
    {"yarn-berry-cache", labelKey("Yarn 2+ cache"),
     ".yarn/berry/cache", whole, cache, helper, labelKey("Yarn 2+ global package cache"),
     labelKey("Yarn downloads packages again on the next install"), true, true},
    {"pnpm-store", labelKey("pnpm store"),
     ".local/share/pnpm/store", whole, cache, helper, labelKey("pnpm's content-addressed package store"),
     labelKey("pnpm downloads packages again; projects linked to the store need a new install"), false, true},
    {"pnpm-store-legacy", labelKey("pnpm store (older location)"),
     ".pnpm-store", whole, cache, helper, labelKey("pnpm's package store (older location)"),
     labelKey("pnpm downloads packages again; projects linked to the store need a new install"), false, true},
    {"go-modules", labelKey("Go modules"), "go/pkg/mod", whole, cache, helper,
     labelKey("Go module sources and downloads"),
     labelKey("go downloads modules again on the next build"), false, true},
    {"gradle-caches", labelKey("Gradle caches"),
     ".gradle/caches", whole, cache, helper, labelKey("Gradle's dependency and build caches"),
     labelKey("Gradle downloads dependencies and builds again"), false, true},
    {"rustup-downloads", labelKey("rustup downloads"),
     ".rustup/downloads", whole, cache, helper, labelKey("Leftover toolchain downloads"),
     labelKey("Nothing: installed toolchains do not use them"), true, true},
    {"nvm-downloads", labelKey("nvm downloads"), ".nvm/.cache", whole, cache, helper,
     labelKey("Node.js archives nvm downloaded"),
     labelKey("Nothing: installed versions do not use them"), true, true},
    {"pyenv-downloads", labelKey("pyenv downloads"),
     ".pyenv/cache", whole, cache, helper, labelKey("Python source archives pyenv downloaded"),
     labelKey("Nothing: installed versions do not use them"), true, true},
    {"maven-repository", labelKey("Maven local repository"),
     ".m2/repository", whole, cache, helper, labelKey("Maven's local repository"),
     labelKey("Artifacts you installed locally with mvn install are gone; the rest downloads again"), false, false},
    {"rustup-toolchains", labelKey("Rust toolchains"),
     ".rustup/toolchains", contents, toolchain, helper, labelKey("Installed Rust toolchains"),
     labelKey("Rust builds need `rustup install` first"), false, false},
    {"nvm-versions", labelKey("Node.js versions (nvm)"),
     ".nvm/versions", contents, toolchain, helper, labelKey("Node.js versions installed with nvm"),
     labelKey("Those Node.js versions and their global packages need installing again"), false, false},
    {"pyenv-versions", labelKey("Python versions (pyenv)"),
     ".pyenv/versions", contents, toolchain, helper, labelKey("Python versions installed with pyenv"),
     labelKey("Those Python versions and their packages need installing again"), false, false},
    {"gradle-wrappers", labelKey("Gradle wrapper distributions"),
     ".gradle/wrapper/dists", contents, toolchain, helper, labelKey("Gradle distributions fetched by wrappers"),
     labelKey("Each project's wrapper downloads its Gradle again"), false, false},

    // Visual Studio Code keeps its caches beside its settings, outside the
    // helper's allowlist: the companion removes them itself.
    {"vscode-cache", labelKey("VS Code cache"),
     ".config/Code/Cache", whole, cache, user, labelKey("Visual Studio Code's web cache"),
     labelKey("Nothing you notice"), true, true},
    {"vscode-code-cache", labelKey("VS Code code cache"),
     ".config/Code/Code Cache", whole, cache, user, labelKey("Visual Studio Code's compiled script cache"),
     labelKey("The next start is a little slower"), true, true},
    {"vscode-gpu-cache", labelKey("VS Code GPU cache"),
     ".config/Code/GPUCache", whole, cache, user, labelKey("Visual Studio Code's shader cache"),
     labelKey("The next start is a little slower"), true, true},
    {"vscode-cached-data", labelKey("VS Code cached data"), ".config/Code/CachedData", whole, cache, user,
     labelKey("Visual Studio Code's cached data of this and older versions"),
     labelKey("The next start is a little slower"), true, true},
    {"vscode-extension-downloads", labelKey("VS Code extension downloads"),
     ".config/Code/CachedExtensionVSIXs", whole, cache, user,
     labelKey("Extension packages Visual Studio Code downloaded"),
     labelKey("Extensions download again when updated"), true, true},
    {"vscode-logs", labelKey("VS Code logs"), ".config/Code/logs", whole, logs, user,
     labelKey("Visual Studio Code's logs"),
     labelKey("Old logs you might want when reporting a problem"), false, true},

    // The user's own: what they threw away, and their projects' build output.
    {"trash", labelKey("Trash"),
     ".local/share/Trash", freedesktopTrash, TargetKind::trash, user, labelKey("The Trash of the desktop"),
     labelKey("What you threw away can no longer be restored"), false, false},
    {"projects", labelKey("Project build folders"), "", projectDiscovery, TargetKind::projects, user,
     labelKey("Build folders in your projects: node_modules, target, .venv, build, ..."),
     labelKey("The next build or install of each project fetches or builds them again; only projects untouched "
              "for a while are selected"),
     false, true},

    // macOS, shown only where they exist.
    {"macos-caches", labelKey("App caches (macOS)"),
     "Library/Caches", contents, cache, helper, labelKey("Application caches (macOS)"),
     labelKey("Apps rebuild them; the first start of each is slower"), true, true},
    {"xcode-derived-data", labelKey("Xcode derived data"),
     "Library/Developer/Xcode/DerivedData", contents, buildOutput, helper,
     labelKey("Xcode build products and indexes"),
     labelKey("The next Xcode build of each project starts from scratch"), true, true},
    {"macos-logs", labelKey("Logs (macOS)"),
     "Library/Logs", contents, logs, helper, labelKey("Application and diagnostic logs (macOS)"),
     labelKey("Old logs you might want when reporting a crash"), false, true},
    {"macos-trash", labelKey("Trash (macOS)"), ".Trash", contents, trash, helper, labelKey("The macOS Trash"),
     labelKey("What you threw away can no longer be put back"), false, false},
};

}  // namespace

// Hands out a view of the table itself, in table order and without copying. The array lives as
// long as the program, so the span and pointers to its rows stay valid. Rows for folders that a
// home lacks are included, because nothing is checked here; leaving them out falls to the caller.
// A row added to the table appears here without further change, as the span takes its length from
// the array.
std::span<const CatalogueTarget> catalogue() { return kCatalogue; }

// Compares whole ids, with case, from the first row on. "pip-cache" gives the first row, while
// "pip" or an empty id gives null, so a caller must test the result before using it. The pointer
// refers to the table's own row and must not be freed. Should two rows ever share an id, the later
// one would still appear in the catalogue but could not be reached from here, so ids have to stay
// unique.
const CatalogueTarget* targetWithId(std::string_view id) {
  // The projection makes find compare the id of each row with the argument instead of whole rows.
  // Over a plain array the iterator is a pointer, so the result can be returned as it is.
  const auto* found = std::ranges::find(kCatalogue, id, &CatalogueTarget::id);
  // A failed search ends one past the last row, an address that must not be read; it is turned
  // into null so that callers have one simple test.
  return found == std::end(kCatalogue) ? nullptr : found;
}

// Goes by the row's id alone and looks neither at its path nor at the system the program runs on.
// "macos-trash" gives true, while "trash", the desktop's own, gives false although both rows have
// the same kind.
bool fromAnotherSystem(const CatalogueTarget& target) {
  // The ids are written out because no common prefix covers them: xcode-derived-data does not
  // begin with macos-. A new macOS row must be added here too, and an id renamed in the table must
  // be renamed here, or the function quietly returns false for it.
  constexpr std::string_view kMacOs[] = {"macos-caches", "xcode-derived-data", "macos-logs", "macos-trash"};
  return std::ranges::find(kMacOs, target.id) != std::end(kMacOs);
}

// Gives the wording of a kind for people to read, in English and without the labelKey used for the
// texts in the table. The views point at string literals, so they never dangle. kindId builds on
// these words, so changing one here changes the id of that kind as well, except for build output.
std::string_view kindName(TargetKind kind) {
  // The enumerators need no prefix because the using enum lines above, though inside the unnamed
  // namespace, are visible here too. There is no default label, so a compiler that warns about
  // unhandled enumerators can point here when a kind is added.
  switch (kind) {
    // The broadest kind: web caches, downloaded packages and thumbnails, but also the model
    // downloads, which the table does not select by default. The kind alone therefore does not
    // tell how costly a folder is to replace.
    case cache:
      return "cache";
    // The one name with a space in it, which is why kindId has its own spelling for this kind.
    // Cargo's unpacked sources carry it as well as compiler results, since Cargo makes them again
    // from its local archives.
    case buildOutput:
      return "build output";
    // Covers installed compilers and runtimes and also the Playwright browsers, which stand under
    // ~/.cache in the table but stop the tests from running once removed.
    case toolchain:
      return "toolchain";
    case logs:
      return "logs";
    // Shared by the desktop's Trash and the macOS one. The two rows differ in scope and remover,
    // so code that empties a trash has to look at those and not only at the kind.
    case trash:
      return "trash";
    // Belongs to a row with an empty path: its folders come from discovery, so there is no single
    // location to show beside this name.
    case projects:
      return "projects";
  }
  // Reached only by a value outside the six kinds, such as a number cast to the enum. It keeps the
  // function from running off its end without a result, which would be undefined behaviour.
  return "?";
}

// Gives a form of the kind without spaces, so it can stand as one word in output or arguments.
// buildOutput becomes "build-output", while cache stays "cache" and a value outside the enum stays
// "?".
std::string_view kindId(TargetKind kind) {
  // Only the name with a space needs replacing; the other five are single words and serve as both
  // name and id. A new kind whose name has several words needs its own case here.
  return kind == buildOutput ? std::string_view("build-output") : kindName(kind);
}

}  // namespace mossgate::companion
