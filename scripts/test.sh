#!/usr/bin/env bash
# Sets up the machine, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel "$(nproc)"
