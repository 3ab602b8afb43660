#!/usr/bin/env bash
# Prints the apt sources of a Debian release on the mirror this machine's
# apt already uses: each Debian archive apt knows for the machine's own
# release (its updates and security archives too), named for RELEASE.
#   usage: sources.sh RELEASE
set -euo pipefail
release=$1
architecture=$(dpkg --print-architecture)
# shellcheck disable=SC1091
own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [[ -z $own ]]; then
  echo "sources: this machine's release has no code name in /etc/os-release" >&2
  exit 1
fi
sources=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' "Architecture: $architecture" |
  awk -v own="$own" -v release="$release" '
    $2 == own || index($2, own "-") == 1 { print "deb " $1 " " release substr($2, length(own) + 1) " " $3 }' |
  sort -u)
if ! awk -v release="$release" '$3 == release { found = 1 } END { exit !found }' <<<"$sources"; then
  echo "sources: apt has no archive of $own configured to name $release after" >&2
  exit 1
fi
printf '%s\n' "$sources"
