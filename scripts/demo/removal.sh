#!/usr/bin/env bash
# One removal request through the helper's real handler, in a private root.
set -euo pipefail
cd "$(dirname "$0")/../.."
echo
echo "################ The removal request, end to end ################"
build/bin/removal-demo 2>&1
