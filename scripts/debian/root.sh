#!/usr/bin/env bash
# Makes a Debian root of one release, or keeps the one already made by the
# same recipe: debootstrap from the mirror this machine's apt already uses,
# then the given packages and dependencies from that release's archives.
#   usage: root.sh ROOT RELEASE VARIANT INCLUDE [DEPENDS]
#     VARIANT  debootstrap's variant: minbase, or buildd for a build root
#     INCLUDE  packages debootstrap adds, comma-separated ("" for none)
#     DEPENDS  a Depends line that apt-get satisfy then installs ("" for none)
# A root made by another recipe (other packages, another mirror, a changed
# script) is made again; a half-made one never takes its place. Two clones
# that want the same root at once share it: one makes it, the other waits.
set -euo pipefail
root=$1
release=$2
variant=$3
include=$4
depends=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

sources=$(bash "$here/sources.sh" "$release")
mirror=$(awk -v release="$release" '$3 == release { print $2; exit }' <<<"$sources")
recipe=$(printf '%s\n' "script $(cat "$0" "$here/sources.sh" | sha256sum | cut -d' ' -f1)" \
  "$variant $include" "$sources" "depends $depends")

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9

if [[ -d $root && -f $root.recipe && $(cat "$root.recipe") == "$recipe" ]]; then
  echo "root: reusing $root"
  exit 0
fi

echo "root: making $root ($release) from $mirror (a few minutes)"
fresh=$root.new
log=$root.log
rm -rf "$fresh" "$root.recipe"
failed() {
  echo "root: making $root failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}
debootstrap --variant="$variant" ${include:+--include="$include"} "$release" "$fresh" "$mirror" >"$log" 2>&1 ||
  failed
printf '%s\n' "$sources" >"$fresh/etc/apt/sources.list"
in_root() { chroot "$fresh" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@" >>"$log" 2>&1; }
in_root apt-get update -qq || failed
if [[ -n $depends ]]; then
  in_root apt-get satisfy -y -qq --no-install-recommends "$depends" || failed
fi
in_root apt-get clean || failed

rm -rf "$root"
mv "$fresh" "$root"
printf '%s\n' "$recipe" >"$root.recipe"
echo "root: $root is ready"
