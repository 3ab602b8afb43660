#!/usr/bin/env bash
# The main job: builds the system and shows each capability working for real.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default

for step in removal service widget companion app; do
  if [[ -f scripts/demo/$step.sh ]]; then
    bash "scripts/demo/$step.sh"
  fi
done
