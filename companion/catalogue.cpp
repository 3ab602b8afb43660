#include "companion/catalogue.h"

namespace mossgate::companion {

namespace {

using enum TargetKind;
using enum TargetScope;

// Quick clean holds only what comes back by itself without a download the
// user would wait for; toolchains, trash and anything installed by hand are
// never selected by default. No location lies inside another, so no byte is
// counted twice.
constexpr CatalogueTarget kCatalogue[] = {
    {"Library/Caches", contents, cache, "Application caches", true, true},
    {"Library/Developer/Xcode/DerivedData", contents, buildProducts, "Xcode build products and indexes", true, true},
    {".cargo/registry/src", whole, buildProducts, "Cargo sources unpacked from the crate cache", true, true},
    {".npm/_cacache", whole, cache, "npm's content-addressed package cache", true, true},
    {".cache", contents, cache, "Per-user caches of desktop and command-line programs", false, true},
    {".cargo/registry/cache", whole, cache, "Downloaded crate archives", false, true},
    {".gradle/caches", whole, cache, "Gradle's dependency and build caches", false, true},
    {"go/pkg/mod/cache", whole, cache, "Go module download cache", false, true},
    {".pnpm-store", whole, cache, "pnpm's shared package store", false, true},
    {"Library/Logs", contents, logs, "Application and diagnostic logs", false, true},
    {".m2/repository", whole, cache, "Maven repository; may hold artifacts you installed locally", false, false},
    {".rustup/toolchains", contents, toolchain, "Installed Rust toolchains", false, false},
    {".nvm/versions", contents, toolchain, "Node.js versions installed with nvm", false, false},
    {".pyenv/versions", contents, toolchain, "Python versions installed with pyenv", false, false},
    {".gradle/wrapper/dists", contents, toolchain, "Gradle distributions fetched by wrappers", false, false},
    {".Trash", contents, trash, "The Trash", false, false},
};

}  // namespace

std::span<const CatalogueTarget> catalogue() { return kCatalogue; }

std::string_view kindName(TargetKind kind) {
  switch (kind) {
    case cache:
      return "cache";
    case buildProducts:
      return "build products";
    case toolchain:
      return "toolchain";
    case logs:
      return "logs";
    case trash:
      return "trash";
  }
  return "?";
}

}  // namespace mossgate::companion
