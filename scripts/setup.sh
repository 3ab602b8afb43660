#!/usr/bin/env bash
# Installs every build, test and demo dependency on a fresh Debian 12 machine.
# Non-interactive and safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # helper: cryptography, information list, journal, socket activation, namespaces
  libssl-dev openssl libplist-dev libsystemd-dev systemd util-linux
  # widget: store, JSON, ICU figures, drawing
  libsqlite3-dev nlohmann-json3-dev libicu-dev libcairo2-dev libpango1.0-dev libpng-dev
  fonts-inter fonts-comfortaa fonts-jetbrains-mono fonts-dejavu-core fontconfig
  # fuzzing (the fuzz preset): clang with libFuzzer
  clang libclang-rt-14-dev
  # tools used by tests and benchmarks
  procps time python3
  # companion: desktop notifications over GDBus; gdu for the scan benchmark
  libglib2.0-dev gdu
  # the Debian packages: man pages, debug-info split, Depends, checks
  go-md2man binutils dpkg-dev lintian ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
