#!/usr/bin/env bash
# Builds every test under the sanitizers and runs it in a clean root of a
# Debian release, with that release's compiler and libraries: what
# scripts/test.sh does on this machine, on another release.
#   usage: scripts/test-on-release.sh RELEASE [CTEST-OPTION...]   (e.g. trixie -R Screen)
# The root (debootstrap's buildd variant with everything scripts/setup.sh
# installs) is made once from the mirror apt already uses and cached in
# MOSSGATE_BUILD_ROOTS (default /var/cache/mossgate-build), beside the
# release's compiler cache. Each run works on an overlay of it, with a /tmp
# and /run of its own, in a mount namespace of this script's own; the tests'
# log is left in build/release-test/RELEASE/. Needs root and debootstrap.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
roots=${MOSSGATE_BUILD_ROOTS:-/var/cache/mossgate-build}

if (($# == 0)); then
  echo "usage: scripts/test-on-release.sh RELEASE [CTEST-OPTION...]   (e.g. trixie -R Screen)" >&2
  exit 2
fi
release=$1
shift
root=$roots/$release-test

if [[ -z ${MOSSGATE_TEST_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "test-on-release: needs root (debootstrap, chroot)" >&2; exit 1; }
  command -v debootstrap >/dev/null || { echo "test-on-release: debootstrap missing; run scripts/setup.sh" >&2; exit 1; }
  bash "$source_dir/scripts/debian/root.sh" "$root" "$release" buildd "" "$(bash "$source_dir/scripts/setup.sh" --depends)"
  exec env MOSSGATE_TEST_NAMESPACE=1 unshare --mount --propagation private "$0" "$release" "$@"
fi

# ---- in a mount namespace of our own ----------------------------------------

source "$source_dir/scripts/debian/work_root.sh"
out=$source_dir/build/release-test/$release
mkdir -p "$out"
make_work_dir "$source_dir/build/release-test"

mount_work_root "$root" "$work"
mount --rbind /sys "$work/root/sys"
mount -t tmpfs tmp "$work/root/tmp"
mount -t tmpfs run "$work/root/run"
mkdir -p "$roots/$release-ccache" "$work/root/var/cache/ccache"
mount --bind "$roots/$release-ccache" "$work/root/var/cache/ccache"
tree=/build/mossgate
copy_source_tree "$source_dir" "$work/root$tree"

echo "test-on-release: building and testing on $release"
log=$out/test.log
status=0
chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
  CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1 \
  CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
  bash -c "cd $tree && bash scripts/setup.sh && cmake --preset asan && cmake --build --preset asan &&
           ctest --preset asan --parallel \$(nproc) --output-on-failure \"\$@\"" ctest "$@" >"$log" 2>&1 || status=$?
tail -n 40 "$log"
((status == 0)) || echo "test-on-release: the tests failed on $release; the whole log is $log" >&2
exit $status
