#pragma once

// A Linux developer's home at /Users/alice, small but shaped like a real
// one, on a tmpfs of its own (so that allocated sizes are exact multiples of
// pages, directories take none, and statfs sees only what happens there):
//
//   tool caches     ~/.cache/{pip,go-build,JetBrains,ms-playwright,thumbnails,fontconfig},
//                   ~/.npm/{_cacache,_npx}, ~/.cargo/registry/{src,cache}, ~/go/pkg/mod,
//                   ~/.config/Code/Cache, ~/.rustup/toolchains
//   links           ~/.cache/pip/link-out -> ~/Documents/precious.txt;
//                   two hard links inside go-build; one in JetBrains with
//                   its other link at ~/Documents/notes.db
//   projects        ~/code/{web,rust,python,gradle,cmake}-stale (untouched for 90 days) and
//                   ~/code/{web,rust}-recent; a node_modules (with a package.json) inside another;
//                   a folder of root's inside rust-stale/target; a tmpfs
//                   mounted at web-stale/mounted holding a project of its own;
//                   decoys: a dist/ and a target/ without their markers
//   trash           ~/.local/share/Trash: two items with their records, one record alone
//   unreadable      ~/.cache/thumbnails/locked, root's, mode 0700
//   credentials     ~/.cargo/credentials.toml, ~/.m2/settings.xml, ~/.gradle/gradle.properties
//
// Everything but root's pieces belongs to alice.

#include <cstdint>
#include <filesystem>

namespace companiontest {

inline const std::filesystem::path kHome = "/Users/alice";
inline constexpr std::int64_t kPage = 4096;

class DeveloperHome {
 public:
  DeveloperHome();  // needs root, in a private root
  ~DeveloperHome();
  DeveloperHome(const DeveloperHome&) = delete;
  DeveloperHome& operator=(const DeveloperHome&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

}  // namespace companiontest
