#!/usr/bin/env bash
# Sets up the machine, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel "$(nproc)"

# The Debian packages, from a build of their own without sanitizers: contents,
# the installed helper behind its unit's settings, a second signing key.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake --preset package-test
cmake --build --preset package-test
ctest --preset package-test
