#!/usr/bin/env bash
# The app against the command line on one home: start to first row shown,
# the whole scan in the window beside `mossgatectl scan`, the longest
# main-loop stall and the frames drawn while it scanned, idle CPU once the
# rows are shown, and peak RSS. Read-only: the home is only scanned.
# Each figure is given for every renderer in RENDERERS (GSK_RENDERER's
# values; "app" leaves the choice to the app, as on a user's desktop, which
# picks cairo on a software rasteriser such as this machine's llvmpipe).
#
#   [RENDERERS="app cairo gl ngl"] bench/app/app_bench.sh [BUILD_DIR] [HOME_DIR]
#
# HOME_DIR defaults to the million-file home scan_bench generates
# (BUILD_DIR/scan-bench-home; run `scan_bench --generate-only` once first).
# Needs root, Xvfb, dbus-daemon and xdotool; uses its own display
# (MOSSGATE_BENCH_DISPLAY, :52). Both programs scan as root in a private
# root where the home is bound at /Users/bench, as scan_bench does: the
# helper's allowlist admits root's caches only there, and a home it does
# not admit would leave every cache unmeasured.
set -euo pipefail

build=$(realpath "${1:-build}")
home=$(realpath "${2:-$build/scan-bench-home}")
bin=$build/bin
[[ -d $home ]] || { echo "app_bench: no home at $home; run $bin/scan_bench --generate-only first" >&2; exit 2; }
fonts=$build/app-bench-fontconfig
if [[ -z ${MOSSGATE_APP_BENCH_INSIDE:-} ]]; then
  # The host's font cache goes in too, so that the first start does not build one.
  rm -rf -- "$fonts" && mkdir -p "$fonts"
  [[ -d /var/cache/fontconfig ]] && cp -a /var/cache/fontconfig/. "$fonts/"
  script=$(realpath "$0")
  exec "$bin/mossgate-sandbox" --bind "$home" --bind "${script%/*}" -- \
    env MOSSGATE_APP_BENCH_INSIDE=1 bash "$script" "$build" "$home"
fi
mkdir -p /Users/bench /var/cache/fontconfig
mount --bind "$home" /Users/bench
mount --bind "$fonts" /var/cache/fontconfig
home=/Users/bench
work=$(mktemp -d "$build/app-bench.XXXXXX")
display=${MOSSGATE_BENCH_DISPLAY:-:52}
Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill ${app:-} "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf -- "$work"' EXIT
sleep 1

export HOME=$home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/run DISPLAY=$display GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 GTK_A11Y=none
unset GSK_RENDERER
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
renderers=(${RENDERERS:-app cairo gl ngl})
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "${2:-$state}" "$1"; }
calc() { python3 -c "print($1)"; }

echo "app_bench: home $home ($(find "$home" -xdev | wc -l) entries), load average $(cut -d' ' -f1-3 /proc/loadavg)"
du -s "$home" >/dev/null  # the same warm cache for both

start=$(date +%s.%N)
"$bin/mossgatectl" scan --json >/dev/null
cli_s=$(calc "$(date +%s.%N) - $start")

# The pointer rests off the window: over a row it would bring up the row's
# tooltip, which is a user's doing, not the window's.
xdotool mousemove 1023 767
run_app() {  # renderer: its figures go to $work/$renderer/
  local out=$work/$1
  mkdir -p "$out"
  if [[ $1 == app ]]; then unset GSK_RENDERER; else export GSK_RENDERER=$1; fi
  dbus-run-session -- bash -c '
  launched=$(python3 -c "import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1e6))")
  "$0" --dump-state="$1" >"$2/app.log" 2>&1 &
  app=$!
  for _ in $(seq 200); do [[ -s $1 ]] && break; sleep 0.05; done
  "$0" mossgate://open
  for _ in $(seq 12000); do grep -q "\"phase\": \"results\"" "$1" && break; sleep 0.05; done
  echo "$launched" >"$2/launched"
  cp "$1" "$2/first.json"
  # A second scan once the window has settled: its stall and frames are the
  # scan'"'"'s own, not the window'"'"'s first frames.
  sleep 2
  gdbus call --session --dest app.Mossgate --object-path /app/Mossgate \
    --method org.freedesktop.Application.ActivateAction scan [] {} >/dev/null
  for _ in $(seq 200); do grep -q "\"phase\": \"scanning\"" "$1" && break; sleep 0.01; done
  for _ in $(seq 12000); do grep -q "\"phase\": \"results\"" "$1" && break; sleep 0.05; done
  # Idle: five seconds of the window showing its rows, doing nothing, once
  # it has drawn them and GTK has faded out the scroll indicator that the
  # list'"'"'s new length showed (a one-second animation, two seconds after).
  sleep 4
  ticks() { awk "{print \$14 + \$15}" /proc/$app/stat; }
  before=$(ticks); sleep 5; after=$(ticks)
  echo $(( after - before )) >"$2/idle-ticks"
  grep VmHWM /proc/$app/status | awk "{print \$2}" >"$2/peak-kb"
  kill $app
' "$bin/mossgate" "$out/state.json" "$out"
  unset GSK_RENDERER
}
for renderer in "${renderers[@]}"; do run_app "$renderer"; done

hz=$(getconf CLK_TCK)
row() {  # label format-per-value command-per-renderer...
  local label=$1 format=$2
  shift 2
  printf '%-44s' "$label"
  for renderer in "${renderers[@]}"; do
    state=$work/$renderer/state.json
    # shellcheck disable=SC2059
    printf "$format" "$("$@")"
  done
  printf '\n'
}
first_ms() { echo $(( ($(field firstRowShownAt "$work/$renderer/first.json") - $(cat "$work/$renderer/launched")) / 1000 )); }
scan_ms() { echo $(( ($(field scanShownAt) - $(field scanStartedAt)) / 1000 )); }
ratio() { calc "round($(scan_ms) / ($cli_s * 1000), 2)"; }
per_second() { calc "round($(field framesWhileScanning) * 1000 / ($(scan_ms) + 1))"; }
idle() { calc "round($(cat "$work/$renderer/idle-ticks") * 100 / (5 * $hz), 2)"; }
peak() { cat "$work/$renderer/peak-kb"; }
stall() { calc "round($(field longestStallMs), 1)"; }

printf '\nmossgatectl scan --json: %.0f ms\n\n' "$(calc "$cli_s * 1000")"
printf '%-44s' "figure, by renderer (GSK_RENDERER)"
for renderer in "${renderers[@]}"; do
  name=$renderer
  [[ $renderer == app ]] && name="app: $(field renderer "$work/app/state.json" | sed 's/^Gsk//; s/Renderer$//')"
  printf '%16s' "$name"
done
printf '\n'
row "start to first row shown (ms)" '%16s' first_ms
row "second scan to rows shown (ms)" '%16s' scan_ms
row "  against mossgatectl scan (x, target < 2)" '%16s' ratio
row "longest main-loop stall scanning (ms)" '%16s' stall
row "frames drawn while scanning" '%16s' field framesWhileScanning
row "  per second" '%16s' per_second
row "idle CPU with the rows shown (%, 5 s)" '%16s' idle
row "peak RSS (kB)" '%16s' peak
