#!/usr/bin/env bash
# Makes the root of a Debian release that the booted package test starts
# from, or keeps the one already made by the same recipe: debootstrap's
# minbase with systemd, from the mirror this machine's apt already uses, plus
# what the package depends on, so that installing it needs no download, and
# what the widget's desktop case runs.
#   usage: make_root.sh ROOT RELEASE PACKAGE.deb
# The root is only read afterwards (each boot runs on an overlay of it). A
# root made by another recipe (other Depends, another mirror, a changed
# script) is made again; a half-made one never takes its place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
release=$2
package=$3

# sway, grim and foot, for the widget on the release's own Wayland desktop;
# binutils, whose readelf tells which host the widget was built with;
# kwin-wayland, for the widget on KDE Plasma's compositor, on Wayland and
# through its XWayland; gnome-shell, with Xwayland and Mesa's software
# renderer, for the widget under the release's own GNOME Shell, headless.
bash "$here/../../../scripts/debian/root.sh" "$root" "$release" minbase systemd,systemd-sysv,dbus,procps \
  "$(dpkg-deb -f "$package" Depends), sway, grim, foot, binutils, kwin-wayland, gnome-shell, xwayland, libegl-mesa0, libgl1-mesa-dri, libglib2.0-bin"
