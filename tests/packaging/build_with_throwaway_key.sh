#!/bin/sh
# Builds MossgateHelper with a signing key and root made for this run only,
# the way a release build names the team's own files.
#   usage: build_with_throwaway_key.sh SOURCE_DIR BUILD_DIR WORK_DIR TEAM_ID
# Leaves the key in WORK_DIR/signing (the test signs a client with it) and
# the helper in WORK_DIR. BUILD_DIR sits beside the package build, at the
# same depth, so that ccache, where there is one, finds everything but the
# few files that depend on the root.
set -eu
source_dir=$1
build_dir=$2
work=$3
team=$4

rm -rf "$work"
mkdir -p "$work"
sh "$source_dir/platform/security/make_development_certificates.sh" "$work/signing" "$team"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$source_dir" CCACHE_NOHASHDIR=1
fi
# The package build's own settings, so that the two differ only in signing.
cd "$source_dir"
cmake --preset package-test -B "$build_dir" -Wno-dev \
  -DMOSSGATE_TEAM_ID="$team" \
  -DMOSSGATE_SIGNING_KEY="$work/signing/team.key" \
  -DMOSSGATE_SIGNING_CERT="$work/signing/team.pem" \
  -DMOSSGATE_TRUSTED_ROOT="$work/signing/root.pem" >/dev/null
cmake --build "$build_dir" --target MossgateHelper
cp "$build_dir/bin/MossgateHelper" "$work/MossgateHelper"
# Its parser worker, beside it, carries the root it checks signatures against.
cp "$build_dir/bin/MossgateHelperWorker" "$work/MossgateHelperWorker"
