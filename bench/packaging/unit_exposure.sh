#!/usr/bin/env bash
# Prints the helper service's exposure as systemd-analyze scores it, beside
# the baseline: the unit as it was before it was hardened. Offline: needs no
# running systemd, and reads the units from the source tree.
#   usage: bench/packaging/unit_exposure.sh [--details]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
unit=$here/../../packaging/app.Mossgate.Helper.service
baseline=$here/baseline-app.Mossgate.Helper.service

# systemd-analyze names the unit after its file, so each copy keeps the name.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/baseline" "$scratch/current"
cp "$baseline" "$scratch/baseline/app.Mossgate.Helper.service"
cp "$unit" "$scratch/current/app.Mossgate.Helper.service"

exposure() {  # unit file → "N.N"
  systemd-analyze security --offline=true --no-pager "$1" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
}

printf '%-40s %s\n' "unit" "exposure (0 best, 10 worst; target <= 2.5)"
printf '%-40s %s\n' "baseline (before hardening)" "$(exposure "$scratch/baseline/app.Mossgate.Helper.service")"
printf '%-40s %s\n' "packaging/app.Mossgate.Helper.service" "$(exposure "$scratch/current/app.Mossgate.Helper.service")"

if [[ ${1:-} == --details ]]; then
  echo
  echo "What still counts against the current unit:"
  systemd-analyze security --offline=true --no-pager "$scratch/current/app.Mossgate.Helper.service" 2>/dev/null |
    grep '✗' || true
fi
