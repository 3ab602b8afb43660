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
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel "$(nproc)"

# The Debian packages, from a build of their own without sanitizers: contents,
# the installed helper behind its unit's settings, a second signing key.
cmake --preset package-test
cmake --build --preset package-test
ctest --preset package-test

# The same package on a booted Debian 12 with its own systemd: installed,
# cleaning for users and root, reinstalled and purged. The root it boots is
# cached outside the clone (tests/packaging/booted/make_root.sh).
version=$(sed -n 's/^project(Mossgate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash tests/packaging/booted/run.sh "build/package-test/packages/mossgate_${version}_$(dpkg --print-architecture).deb" \
  build/package-test/booted
