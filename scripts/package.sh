#!/usr/bin/env bash
# Builds the Debian packages of Mossgate, one per release, each in a clean
# root of that release with dpkg-buildpackage, and checks each with that
# release's lintian.
#   usage: scripts/package.sh [--roots-only] RELEASE...   (e.g. bookworm trixie)
# --roots-only makes (or finds) the releases' build roots and builds nothing.
# Writes build/package/RELEASE/mossgate_VERSION~debNu1_ARCH.deb (N: the
# release's number), its -dbgsym package, the source package, the .changes
# and .buildinfo, the build's log and lintian.txt. As
# VERSION~deb12u1 < VERSION~deb13u1 < VERSION, an upgrade of the release
# upgrades the package too.
#
# Each release's build root (debootstrap's buildd variant with the
# Build-Depends of debian/control, ccache and lintian) is made once from the
# mirror apt already uses and cached in MOSSGATE_BUILD_ROOTS (default
# /var/cache/mossgate-build); it is made again when debian/control or the
# recipe changes. Each build runs on an overlay of it that is gone afterwards,
# in a mount namespace of this script's own. Needs root and debootstrap.
#
# A release signing names the team's files in the environment, as for a
# CMake build: MOSSGATE_TEAM_ID, MOSSGATE_SIGNING_KEY, MOSSGATE_SIGNING_CERT,
# MOSSGATE_SIGNING_CHAIN, MOSSGATE_TRUSTED_ROOT. They are bound read-only
# into the build root; without them the build signs with development
# certificates made in its own tree.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
roots=${MOSSGATE_BUILD_ROOTS:-/var/cache/mossgate-build}
signing_settings=(MOSSGATE_TEAM_ID MOSSGATE_SIGNING_KEY MOSSGATE_SIGNING_CERT MOSSGATE_SIGNING_CHAIN MOSSGATE_TRUSTED_ROOT)

roots_only=""
if [[ ${1:-} == --roots-only ]]; then
  roots_only=1
  shift
fi
if (($# == 0)); then
  echo "usage: scripts/package.sh [--roots-only] RELEASE...   (e.g. bookworm trixie)" >&2
  exit 2
fi

# The package's version is the project's, from debian/changelog.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(Mossgate VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [[ $version != "$project_version" ]]; then
  echo "package: debian/changelog names $version, CMakeLists.txt $project_version; give both the same" >&2
  exit 1
fi

if [[ -z ${MOSSGATE_PACKAGE_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "package: needs root (debootstrap, chroot)" >&2; exit 1; }
  for tool in debootstrap unshare; do
    command -v "$tool" >/dev/null || { echo "package: $tool missing; run scripts/setup.sh" >&2; exit 1; }
  done
  # Build-Depends of debian/control as one line, plus what the build root
  # adds: ccache for a warm rebuild, lintian of the same release.
  build_depends=$(awk '/^#/ { next } /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                       on && /^[ \t]/ { print; next } { on = 0 }' "$source_dir/debian/control" |
    tr -d '\n' | sed 's/^ *//; s/ *,* *$//; s/  */ /g')
  # The roots of all releases at once: making one waits mostly on the
  # mirror and on dpkg, not on the processor.
  pids=()
  for release; do
    bash "$source_dir/scripts/debian/root.sh" "$roots/$release-build" "$release" buildd "" \
      "ccache, lintian, $build_depends" &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [[ -z $roots_only && $status == 0 ]] || exit $status
  exec env MOSSGATE_PACKAGE_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

# ---- in a mount namespace of our own ----------------------------------------

source "$source_dir/scripts/debian/work_root.sh"

arch=$(dpkg --print-architecture)
make_work_dir "$source_dir/build/package"

build() {
  local release=$1 root=$roots/$1-build out=$source_dir/build/package/$1
  local dir=$work/$release number full tree=/build/mossgate
  number=$(. "$root/etc/os-release" && echo "${VERSION_ID:-}")
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "package: $release has no release number in its os-release; only Debian's numbered releases are built" >&2
    return 1
  fi
  full=$version~deb${number}u1
  echo "package: building mossgate $full for $release"

  mount_work_root "$root" "$dir"
  # The compiler cache of this release, kept beside its root.
  mkdir -p "$roots/$release-ccache" "$dir/root/var/cache/ccache"
  mount --bind "$roots/$release-ccache" "$dir/root/var/cache/ccache"

  copy_source_tree "$source_dir" "$dir/root$tree"
  # This release's version and name at the head of the change log.
  sed -i "1s/^mossgate ([^)]*) [^;]*;/mossgate ($full) $release;/" "$dir/root$tree/debian/changelog"

  local environment=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/build LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive
    "DEB_BUILD_OPTIONS=parallel=$(nproc)" CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1
    CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
  local setting file
  for setting in "${signing_settings[@]}"; do
    [[ -n ${!setting:-} ]] || continue
    environment+=("$setting=${!setting}")
    file=${!setting}
    if [[ $setting != MOSSGATE_TEAM_ID ]]; then
      [[ -f $file ]] || { echo "package: $setting: cannot read $file" >&2; return 1; }
      mkdir -p "$(dirname "$dir/root$file")" && touch "$dir/root$file"
      mount --bind -o ro "$file" "$dir/root$file"
    fi
  done
  in_root() { chroot "$dir/root" env -i "${environment[@]}" "$@"; }

  local log=$dir/build.log
  if ! in_root sh -c "cd $tree && dpkg-buildpackage -us -uc" >"$log" 2>&1; then
    echo "package: dpkg-buildpackage failed for $release; the end of its log:" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
  rm -rf "$out"
  mkdir -p "$out"
  cp "$log" "$out/build.log"
  cp "$dir/root/build/mossgate_$full"* "$dir/root/build/mossgate-dbgsym_$full"* "$out/"
  # lintian of the release, on the source and binary packages.
  in_root lintian --display-level '>=info' "/build/mossgate_${full}_$arch.changes" >"$out/lintian.txt" 2>&1 || true
  echo "package: lintian ($release):"
  sed 's/^/    /' "$out/lintian.txt"
  if grep -q '^E: ' "$out/lintian.txt"; then
    echo "package: lintian reports errors for $release" >&2
    return 1
  fi
  umount -R "$dir/root"
  ls -l "$out"/*.deb
}

status=0
for release; do build "$release" || status=1; done
exit $status
