#!/usr/bin/env bash
# The widget's data, end to end: the companion app's stand-in (mossgatectl)
# stores a snapshot in the shared defaults suite, and the widget's own timeline
# provider reads it back, with every figure formatted for the locale.
# Runs after the default build (binaries in build/bin); touches nothing of the
# user's: the suite lives in a private configuration directory removed on exit.
set -euo pipefail
cd "$(dirname "$0")/../.."

bin=${MOSSGATE_BIN_DIR:-build/bin}
ctl="$bin/mossgatectl"

demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/mossgate-widget-demo.XXXXXX")
trap 'rm -rf -- "$demo_dir"' EXIT
# Every later step (mossgatectl, the provider, rendering) reads the suite from here.
export XDG_CONFIG_HOME="$demo_dir/config"

section() { printf '\n== %s\n' "$1"; }

# A snapshot as the app would write it: points in time are seconds since
# 2001-01-01 UTC; the last scan ran two hours ago; 30 days of history, oldest
# first, with something freed every third day.
reference_now=$(( $(date +%s) - 978307200 ))
days=""
for i in $(seq 0 29); do
  bytes=0
  (( i % 3 == 0 )) && bytes=$(( (i + 1) * 173000000 ))
  days+="${days:+,}{\"date\":$(( reference_now + (i - 29) * 86400 )),\"bytes\":$bytes}"
done
snapshot="$demo_dir/snapshot.json"
printf '{"selectedBytes":12400000000,"quickCleanBytes":3250000000,"lastScan":%s,"allTimeFreedBytes":312000000000,"days":[%s]}\n' \
  "$(( reference_now - 7200 ))" "$days" >"$snapshot"

section "Nothing stored yet: the widget's timeline carries no snapshot (empty state)"
"$ctl" snapshot show || true

section "The app stores a snapshot (as data, under \"widgetSnapshot\")"
"$ctl" snapshot write "$snapshot"

section "The widget's timeline, English (LANG=en_US.UTF-8)"
LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$ctl" snapshot show

section "The same figures in German (LANG=de_DE.UTF-8), first lines"
LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 "$ctl" snapshot show | sed -n '1,9p'

section "An invalid snapshot is refused and the stored one stays"
printf '{"selectedBytes":1.5,"quickCleanBytes":0,"lastScan":0,"allTimeFreedBytes":0,"days":[]}' \
  | "$ctl" snapshot write - || true
LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$ctl" snapshot show | sed -n '4,6p'

section "JSON stored as text is not a data value: the widget shows its empty state"
"$ctl" snapshot write --as-text "$snapshot"
"$ctl" snapshot show || true
"$ctl" snapshot write "$snapshot" >/dev/null

# ---- Widget rendering ------------------------------------------------------
# The suite in $XDG_CONFIG_HOME now holds the valid snapshot written above;
# steps that render the widget from it go here.

section "The widget drawn from that snapshot (mossgate-widget-host, 2 pixels per point)"
host="$bin/mossgate-widget-host"
image_dir=build/demo
mkdir -p "$image_dir"
for family in small medium; do
  for appearance in light dark; do
    "$host" render --family "$family" --appearance "$appearance" --entry timeline \
      --out "$image_dir/widget-$family-$appearance.png" >/dev/null
    printf '  %-7s %-6s %s\n' "$family" "$appearance" "$(realpath "$image_dir/widget-$family-$appearance.png")"
  done
done
"$host" render --family medium --entry timeline --out "$image_dir/widget-medium-light.svg" >/dev/null
printf '  %-7s %-6s %s\n' medium svg "$(realpath "$image_dir/widget-medium-light.svg")"

section "Where a click opens (points from the widget's top-left corner)"
for point in "30 146" "85 40" "250 120"; do
  # shellcheck disable=SC2086  # X and Y are two arguments
  printf '  medium at (%s): %s\n' "$point" "$("$host" hit $point --family medium --entry timeline)"
done

section "Labels in German (LANG=de_DE.UTF-8): the catalog in po/de.po, figures from ICU"
LANG=de_DE.UTF-8 "$host" tree --family medium --entry timeline | grep -o '"text":"[^"]*"' | grep -v '"text":"[a-z.]*"' \
  | sed 's/^"text":/  /'
LANG=de_DE.UTF-8 "$host" render --family medium --entry timeline --out "$image_dir/widget-medium-de.png" >/dev/null
printf '  %s\n' "$(realpath "$image_dir/widget-medium-de.png")"

# ---- The widget on the desktop ----------------------------------------------
# mossgate-widget in a window on a private X server (Xvfb), kept current from
# the suite, with a recording handler standing in for the app's mossgate: links.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && [[ -x "$bin/mossgate-widget" ]]; then
  section "mossgate-widget on a private X server: a live window that follows the snapshot"
  export HOME="$demo_dir/home" XDG_DATA_HOME="$demo_dir/data" XDG_RUNTIME_DIR="$demo_dir/run"
  export XDG_CACHE_HOME="$demo_dir/cache" GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_DATA_HOME/applications" -m 700 "$XDG_RUNTIME_DIR"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> %s/opened\n' "$demo_dir" > "$demo_dir/record-url"
  chmod +x "$demo_dir/record-url"
  printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/mossgate;\n' \
    "$demo_dir/record-url" > "$XDG_DATA_HOME/applications/mossgate-recorder.desktop"
  printf '[Default Applications]\nx-scheme-handler/mossgate=mossgate-recorder.desktop\n' > "$XDG_CONFIG_HOME/mimeapps.list"

  exec 3> "$demo_dir/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s "$demo_dir/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$demo_dir/display")"
  "$bin/mossgate-widget" --family medium >/dev/null 2>&1 &
  widget_pid=$!
  trap 'kill "$widget_pid" "$xvfb_pid" 2>/dev/null; rm -rf -- "$demo_dir"' EXIT
  window=$(timeout 60 xdotool search --sync --onlyvisible --classname mossgate-widget | head -1)
  sleep 0.5
  printf '  window %s: %s\n' "$window" "$(xdotool getwindowgeometry "$window" | sed -n 3p | xargs)"
  xwd -silent -id "$window" | convert xwd:- "$image_dir/window-medium.png"
  printf '  screenshot: %s\n' "$(realpath "$image_dir/window-medium.png")"

  sed 's/"selectedBytes":[0-9]*/"selectedBytes":987000000/' "$snapshot" > "$demo_dir/new.json"
  "$ctl" snapshot write "$demo_dir/new.json" >/dev/null
  sleep 1
  xwd -silent -id "$window" | convert xwd:- "$image_dir/window-medium-after-write.png"
  printf '  after "mossgatectl snapshot write" (987 MB selected): %s\n' \
    "$(realpath "$image_dir/window-medium-after-write.png")"

  xdotool mousemove --window "$window" 30 146 click 1
  xdotool mousemove --window "$window" 250 120 click 1
  sleep 1
  printf '  clicks at (30, 146) and (250, 120) opened: %s\n' "$(paste -sd' ' "$demo_dir/opened" 2>/dev/null)"
fi
