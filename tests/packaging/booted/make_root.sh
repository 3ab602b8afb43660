#!/usr/bin/env bash
# Makes the Debian 12 root that the booted package test starts from, or
# keeps the one already made by the same recipe: debootstrap's minbase with
# systemd, from the mirror this machine's apt already uses, plus what the
# package depends on, so that installing it needs no download.
#   usage: make_root.sh ROOT PACKAGE.deb
# The root is only read afterwards (each boot runs on an overlay of it). A
# root made by another recipe (other Depends, another mirror, a changed
# script) is made again; a half-made one never takes its place.
set -euo pipefail
root=$1
package=$2
suite=bookworm
architecture=$(dpkg --print-architecture)

# Every Debian archive apt knows for the suite, with its updates and security
# archives: the package's Depends come from a build on this machine, which
# may need their newer versions.
sources=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' "Architecture: $architecture" |
  awk -v suite="$suite" '$2 == suite || index($2, suite "-") == 1 { print "deb " $0 }' | sort -u)
mirror=$(awk -v suite="$suite" '$3 == suite { print $2; exit }' <<<"$sources")
if [[ -z $mirror ]]; then
  echo "make_root: apt has no $suite archive configured; cannot make the test root" >&2
  exit 1
fi
depends=$(dpkg-deb -f "$package" Depends)
recipe=$(printf '%s\n' "script $(sha256sum <"$0" | cut -d' ' -f1)" "$sources" "depends $depends")

# Two clones testing at once share the root: one makes it, the other waits.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9

if [[ -d $root && -f $root.recipe && $(cat "$root.recipe") == "$recipe" ]]; then
  echo "make_root: reusing $root"
  exit 0
fi

echo "make_root: making $root from $mirror (a few minutes)"
fresh=$root.new
rm -rf "$fresh" "$root.recipe"
log=$root.log
failed() {
  echo "make_root: failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
}
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,procps \
  "$suite" "$fresh" "$mirror" >"$log" 2>&1 || failed
printf '%s\n' "$sources" >"$fresh/etc/apt/sources.list"
in_root() { chroot "$fresh" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@" >>"$log" 2>&1; }
in_root apt-get update -qq || failed
in_root apt-get satisfy -y -qq --no-install-recommends "$depends" || failed
in_root apt-get clean || failed

rm -rf "$root"
mv "$fresh" "$root"
printf '%s\n' "$recipe" >"$root.recipe"
echo "make_root: $root is ready"
