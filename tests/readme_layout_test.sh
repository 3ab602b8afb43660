#!/usr/bin/env bash
# The README's layout table against the tree: every folder it names exists,
# and every top-level folder of the sources is in it, itself or by each of
# the folders inside it. Prints what disagrees.
#   usage: tests/readme_layout_test.sh SOURCE-DIR
set -euo pipefail
root=$1

mapfile -t named < <(sed -n '/^## Layout$/,/^## /p' "$root/README.md" | sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sed 's#/$##')
if ((${#named[@]} == 0)); then
  echo "README.md: no layout table under \"## Layout\"" >&2
  exit 1
fi

# The folders git tracks; a copy without git (an unpacked source package)
# has every folder but the build's own.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t top < <(git -C "$root" ls-files | sed -n 's#^\([^/.][^/]*\)/.*#\1#p' | sort -u)
else
  mapfile -t top < <(find "$root" -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f\n' | sort)
fi

status=0
for folder in "${named[@]}"; do
  if [[ ! -d $root/$folder ]]; then
    echo "README.md names $folder/, which is not in the tree" >&2
    status=1
  fi
done
named_itself() {
  local name
  for name in "${named[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}
# A top-level folder the table describes by the folders inside it (helper/)
# has each of them in the table.
for folder in "${top[@]}"; do
  named_itself "$folder" && continue
  inside=()
  for name in "${named[@]}"; do [[ $name == "$folder"/* ]] && inside+=("$name"); done
  if ((${#inside[@]} == 0)); then
    echo "$folder/ is not in README.md's layout table" >&2
    status=1
    continue
  fi
  for sub in "$root/$folder"/*/; do
    [[ -d $sub ]] || continue
    sub=${sub%/}
    named_itself "$folder/${sub##*/}" || { echo "$folder/${sub##*/}/ is not in README.md's layout table" >&2; status=1; }
  done
done
exit $status
