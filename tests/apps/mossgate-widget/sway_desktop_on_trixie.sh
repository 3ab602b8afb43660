#!/bin/bash
# sway_desktop_test.sh where the layer-shell host is built: Debian 13's GTK
# with gtk4-layer-shell, Debian 13's sway. Runs in a chroot on an overlay of
# the cached Debian 13 package-build root (scripts/package.sh makes it, with
# every Build-Depends, libgtk4-layer-shell-dev among them), which gets sway,
# grim and foot from the mirror and builds the widget from this tree. The
# cached root is never written; the overlay and the build stay in WORK_DIR.
#   usage: sway_desktop_on_trixie.sh WORK_DIR   (as root)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(realpath -m "$1")
lower=${MOSSGATE_BUILD_ROOTS:-/var/cache/mossgate-build}/trixie-build
[[ $(id -u) -eq 0 ]] || { echo "sway on trixie: needs root" >&2; exit 1; }
[[ -d $lower/usr ]] || { echo "sway on trixie: no $lower; run scripts/package.sh trixie first" >&2; exit 1; }

if [[ -z ${MOSSGATE_TRIXIE_NAMESPACE:-} ]]; then
  exec timeout --kill-after=30 900 env MOSSGATE_TRIXIE_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
mount -t proc proc "$work/root/proc"
mount --rbind /dev "$work/root/dev"
mount -t tmpfs tmpfs "$work/root/tmp"
mkdir -p "$work/root/src"
mount --bind -o ro "$source_dir" "$work/root/src"
mkdir -p "$work/root/build"
mkdir -p "$work/build/logs"
mount --bind "$work/build" "$work/root/build"
cp /etc/resolv.conf "$work/root/etc/resolv.conf"

in_root() { chroot "$work/root" "$@"; }
# A root made before debian/control asked for them lacks the two libraries too.
in_root sh -c 'command -v sway >/dev/null && command -v grim >/dev/null && command -v foot >/dev/null &&
  pkg-config --exists gtk4-layer-shell-0 wayland-client ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      sway grim foot libgtk4-layer-shell-dev libwayland-dev; }' >"$work/apt.log"
in_root sh -c 'cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSGATE_BUILD_TESTS=OFF \
  -DMOSSGATE_BUILD_BENCH=OFF >/build/configure.log && ninja -C /build mossgate-widget >/build/build.log'
# The virtual pointer through which the test drags the widget.
in_root sh -c 'g++ -std=c++20 -Wall -Wextra -Werror -o /build/virtual_pointer \
  /src/tests/apps/mossgate-widget/virtual_pointer.cpp $(pkg-config --cflags --libs wayland-client)'
# MOSSGATE_SWAY_LOG=1 keeps the logs in WORK_DIR/build/logs.
in_root env MOSSGATE_SWAY_POINTER=/build/virtual_pointer ${MOSSGATE_SWAY_LOG:+MOSSGATE_SWAY_LOG=/build/logs} /src/tests/apps/mossgate-widget/sway_desktop_test.sh /build/bin/mossgate-widget
