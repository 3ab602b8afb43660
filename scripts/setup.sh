#!/usr/bin/env bash
# Installs every build, test and demo dependency on a fresh Debian 12 or 13
# machine. Where the two releases name a package differently, the entry
# lists both, "13's name|12's name", and the first one apt knows is taken.
# Non-interactive and safe to run again: apt-get skips what is already there.
#   usage: setup.sh [--depends]
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # helper: cryptography, information list, journal, socket activation, namespaces,
  # its parser worker's system-call filter
  libssl-dev openssl 'libplist-2.0-dev|libplist-dev' libsystemd-dev systemd util-linux libseccomp-dev
  # widget: store, JSON, ICU figures, drawing
  libsqlite3-dev nlohmann-json3-dev libicu-dev libcairo2-dev libpango1.0-dev libpng-dev
  fonts-inter fonts-comfortaa fonts-jetbrains-mono fonts-dejavu-core fontconfig
  # widget on the desktop: GTK 4, the X shape extension, a Wayland client of its
  # own, label catalogs, fallback fonts for every script, and a display server,
  # an EWMH window manager and their tools for the window's tests and benchmark
  libgtk-4-dev libx11-dev libxext-dev libwayland-dev gettext locales fonts-noto-core
  # the layer-shell host on wlroots and KDE Plasma, where the release has it
  # (12 has not: the widget is built without, and the entry is a no-op there)
  'libgtk4-layer-shell-dev|libgtk-4-dev'
  # a headless wlroots compositor, its X server, its screenshot tool and a
  # terminal to tile for the Wayland tests
  sway xwayland grim foot
  xvfb xdotool x11-apps x11-utils x11-xserver-utils openbox wmctrl imagemagick
  gsettings-desktop-schemas
  # a screen reader's view of the widget and the app: a private session bus, AT-SPI, its Python client
  dbus-daemon at-spi2-core python3-pyatspi
  # the app: libadwaita, libepoxy (to ask OpenGL for its renderer), and for its
  # tests a session bus and GLib's tools
  libadwaita-1-dev libepoxy-dev dbus libglib2.0-bin
  # fuzzing (the fuzz preset): clang with libFuzzer
  clang libclang-rt-dev
  # tools used by tests and benchmarks; the file systems removal_bench makes
  procps time python3 xfsprogs btrfs-progs
  # tracers the helper must refuse to serve (a client run under them)
  gdb strace
  # companion: desktop notifications over GDBus and its settings file; gdu, ncdu
  # and BleachBit as the scan benchmark's baselines
  libglib2.0-dev gdu ncdu bleachbit
  # man pages, debug-info split, the package's version, a compiler cache
  go-md2man binutils dpkg-dev ccache
  # the Debian packages, built in a root of each release made by debootstrap
  # (with that release's debhelper and lintian), and booted by systemd-nspawn
  debootstrap systemd-container
)

# --depends: the list as one Depends line ("a | b" where the releases differ),
# for a root of another release that apt-get satisfy fills.
if [[ ${1:-} == --depends ]]; then
  printf '%s\n' "${packages[@]}" | sed 's/|/ | /g' | paste -sd, - | sed 's/,/, /g'
  exit 0
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

missing=()
for entry in "${packages[@]}"; do
  IFS='|' read -ra names <<<"$entry"
  found=""
  for name in "${names[@]}"; do installed "$name" && found=$name && break; done
  [[ -n $found ]] || missing+=("$entry")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  chosen=()
  for entry in "${missing[@]}"; do
    IFS='|' read -ra names <<<"$entry"
    pick=${names[-1]}
    for name in "${names[@]}"; do
      if apt-cache show --no-all-versions "$name" >/dev/null 2>&1; then
        pick=$name
        break
      fi
    done
    chosen+=("$pick")
  done
  apt-get install -y -qq --no-install-recommends "${chosen[@]}"
fi

# The German locale the widget's translated labels are tested in.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to generate the de_DE.UTF-8 locale" >&2
    exit 1
  fi
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
