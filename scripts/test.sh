#!/usr/bin/env bash
# Sets up the machine, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# A compiler cache shared by every clone on the machine: a new clone builds
# in seconds what another already built.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
# The Debian releases whose packages are built and booted below. Their build
# roots are cached outside the clone; where one is still to be made, it is
# made while this machine builds, as making it waits on the mirror and dpkg.
releases=(bookworm trixie)
mkdir -p build
bash scripts/package.sh --roots-only "${releases[@]}" >build/package-roots.log 2>&1 &
roots=$!

cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel "$(nproc)"

# The Debian packages of both releases, each built in a clean root of its
# release and checked by its lintian (scripts/package.sh).
if ! wait "$roots"; then
  cat build/package-roots.log >&2
  exit 1
fi
bash scripts/package.sh "${releases[@]}"

# The package of this machine's own release: contents, the installed helper
# behind its unit's settings, a second signing key.
cmake --preset package-test
cmake --build --preset package-test
ctest --preset package-test

# Each package on its own release, booted with its own systemd: installed,
# cleaning for users and root, reinstalled and purged. The roots it boots are
# cached outside the clone (tests/packaging/booted/make_root.sh).
for release in "${releases[@]}"; do
  bash tests/packaging/booted/run.sh "$release" build/package/"$release"/mossgate_*_"$(dpkg --print-architecture)".deb \
    "build/package-test/booted-$release"
done
