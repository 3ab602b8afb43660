#!/usr/bin/env bash
# The desktop app: `mossgate` on a private X server with a real window
# manager, over a developer's home, cleaning through the real helper.
# Screenshots of each state (empty, scanning, results, a row looked inside,
# confirm, cleaning, done, history), light and dark, English and German, go
# to build/demo/app-*.png; then a larger home: forty rows chosen with a
# search on, and a clean that could not remove everything.
#
# Runs in a private mount namespace whose root is a fresh tmpfs (needs root):
# the home, the helper's socket, the X server's socket and the session bus
# exist only there. The app runs as an ordinary user (uid 1000).
set -euo pipefail
source "$(dirname "$0")/private_root.sh"

stage=${1:-outside}
case "$stage" in
outside)
  enter_private_root "The app: see, choose and clean, in a window" "$0"
  ;;
inside | session)
  repo=$2
  ;;
*)
  echo "usage: app.sh" >&2
  exit 2
  ;;
esac

build=$repo/${MOSSGATE_BUILD_DIR:-build}
bin=$build/bin
images=$build/demo
home=/Users/dev
state=/run/user/1000/state.json

# Waits until the app's state file says what `filter` (a jq-less grep) finds.
wait_for() {  # pattern [seconds]
  local limit=$((${2:-60} * 20))
  for _ in $(seq "$limit"); do
    grep -q -- "$1" "$state" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "app.sh: the window never showed $1" >&2
  cat "/run/user/1000/app-$variant.log" >&2
  return 1
}
action() {  # name [parameter]
  gdbus call --session --dest app.Mossgate --object-path /app/Mossgate \
    --method org.freedesktop.Application.ActivateAction "$1" "${2:-[]}" '{}' >/dev/null
}
shot() {  # name [seconds]
  xdotool mousemove 1023 799  # off the window: no tooltip in the picture
  sleep "${2:-1}"  # the frames after the change, and the window manager's
  import -display "$DISPLAY" -window root "/run/user/1000/shots/app-$variant-$1.png"
  printf '  %s\n' "$images/app-$variant-$1.png"
}

# Forty rows, a search, a clean that fails in part.
cases_round() {
  action scan
  wait_for '"phase": "results"' 120
  action filter "[<'cache'>]"
  wait_for '"hiddenSelected": [1-9]'
  shot filtered
  action clean
  wait_for '"confirming": \[$' 10 || wait_for '"confirming": \["'
  shot confirm-filtered
  action confirm-clean
  wait_for '"phase": "done"' 120
  shot done-failed
}

# Each state of the window, from empty to the history.
states_round() {
  shot empty
  action scan
  wait_for '"phase": "scanning"'
  wait_for '"group"' 20 || true  # the first rows, as they are measured
  shot scanning 0.2  # before a small home's scan is over
  wait_for '"phase": "results"' 120
  shot results
  action look-inside "[<'go-build-cache'>]"
  wait_for '"insideRow": "go-build-cache"'
  shot inside
  xdotool search --sync --onlyvisible --name '^(Inside|In) ' windowactivate --sync >/dev/null
  xdotool key Escape
  wait_for '"insideRow": ""'
  action clean
  wait_for '"confirming": \[$' 10 || wait_for '"confirming": \["'
  shot confirm
  action confirm-clean
  wait_for '"phase": "cleaning"' 10 && shot cleaning || true
  wait_for '"phase": "done"' 120
  shot done
  action history
  wait_for '"historyCleans": [1-9]'
  shot history
}

if [[ $stage == session ]]; then
  # ---- As the user, on the session bus of this round ----------------------
  variant=$3
  rm -f "$state"
  "$bin/mossgate" --dump-state="$state" >"/run/user/1000/app-$variant.log" 2>&1 &
  app=$!
  wait_for '"phase": "empty"'
  if [[ $variant == cases ]]; then cases_round; else states_round; fi
  kill "$app"
  wait "$app" 2>/dev/null || true
  exit 0
fi

# ---- Inside the private root, as root ----------------------------------------
export MOSSGATE_BOOTSTRAP_DIR=/run/mossgate-demo
mkdir -p "$MOSSGATE_BOOTSTRAP_DIR" "$images"
socket=$MOSSGATE_BOOTSTRAP_DIR/app.Mossgate.Helper
make_worker_account
systemd-socket-activate --seqpacket --listen="$socket" --fdname=app.Mossgate.Helper "$bin/MossgateHelper" \
  >/dev/null 2>/tmp/helper.log &
helper_pid=$!
export DISPLAY=${MOSSGATE_DEMO_DISPLAY:-:51}
Xvfb "$DISPLAY" -ac -nolisten tcp -screen 0 1024x800x24 >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$helper_pid" "$xvfb_pid" ${wm_pid:-} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -S $socket && -e /tmp/.X11-unix/X${DISPLAY#:} ]] && break; sleep 0.05; done
chmod 0666 "$socket"
openbox >/dev/null 2>&1 &
wm_pid=$!

{ grep -v '^[^:]*:[^:]*:1000:' /etc/passwd; echo "dev:x:1000:1000:Developer:$home:/bin/sh"; } >/tmp/passwd
mount --bind /tmp/passwd /etc/passwd
mkdir -p -m 0700 /run/user/1000/shots
chown -R 1000:1000 /run/user/1000

# Lays the home out afresh from the Python on standard input, which has
# `home`, `put(path, size)` (random bytes) and `os` and `time` at hand.
lay_out() {
  rm -rf "$home"
  mkdir -p "$home"
  { cat <<'EOF'
import os, sys, time
home = sys.argv[1]
def put(path, size):
    path = os.path.join(home, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
EOF
    cat; } | python3 - "$home"
}

# A home worth cleaning, laid out again before each round: many small files
# in a build cache (so the scan and the clean take long enough to be seen),
# a few larger caches, a toolchain, the trash and two projects.
seed() {
  lay_out <<'EOF'
for d in range(256):
    for f in range(160):
        put(f".cache/go-build/{d:02x}/{f:04x}-a", 512)
put(".cache/pip/http/blob", 3 << 20)
put(".npm/_cacache/content-v2/sha512/ab/cd", 2 << 20)
put(".cargo/registry/cache/index.crates.io/serde-1.0.crate", 1 << 20)
put(".rustup/toolchains/stable/bin/rustc", 16 << 20)
put(".local/share/Trash/files/old-draft.txt", 300 << 10)
os.makedirs(os.path.join(home, ".local/share/Trash/info"), exist_ok=True)
with open(os.path.join(home, ".local/share/Trash/info/old-draft.txt.trashinfo"), "w") as f:
    f.write("[Trash Info]\nPath=/Users/dev/old-draft.txt\nDeletionDate=2026-11-01T10:00:00\n")
put("code/webshop/package.json", 200)
put("code/webshop/node_modules/left-pad/index.js", 4 << 20)
put("code/engine/Cargo.toml", 200)
put("code/engine/target/debug/engine", 12 << 20)
put("Documents/thesis.tex", 40960)
EOF
  touch -d '90 days ago' "$home/code/webshop" "$home/code/webshop/package.json"
  chown -R 1000:1000 "$home"
}

# Fourteen caches and the Trash, two toolchains, twenty-six projects
# untouched for months (forty rows selected), and in one project a folder of
# root's that the user cannot remove.
seed_cases() {
  lay_out <<'EOF'
for i, cache in enumerate([".cache/pip/http", ".cache/go-build/aa", ".cache/yarn/v6", ".cache/pnpm/metadata",
                           ".cache/ccache/0", ".cache/thumbnails/normal", ".cache/mozilla/firefox",
                           ".cache/chromium/Default", ".cache/JetBrains/IntelliJIdea", ".cache/fontconfig",
                           ".npm/_cacache/index-v5", ".cargo/registry/cache/index", ".cargo/registry/src/index",
                           ".gradle/caches/modules-2"]):
    put(cache + "/blob", (i + 1) << 18)
put(".local/share/Trash/files/old-draft.txt", 300 << 10)
os.makedirs(os.path.join(home, ".local/share/Trash/info"), exist_ok=True)
with open(os.path.join(home, ".local/share/Trash/info/old-draft.txt.trashinfo"), "w") as f:
    f.write("[Trash Info]\nPath=/Users/dev/old-draft.txt\nDeletionDate=2026-11-01T10:00:00\n")
put(".rustup/toolchains/stable/bin/rustc", 16 << 20)
put(".nvm/versions/node/v18/bin/node", 8 << 20)
old = time.time() - 120 * 86400
for p in range(26):
    project = f"code/project-{p:02d}"
    put(f"{project}/package.json", 200)
    put(f"{project}/src/index.ts", 400)
    put(f"{project}/node_modules/lib-{p}/index.js", (p + 1) << 17)
    put(f"{project}/dist/app.js", 64 << 10)
    for entry in (f"{project}/src/index.ts", f"{project}/package.json", f"{project}/src", project):
        os.utime(os.path.join(home, entry), (old, old))
put("code/project-07/node_modules/.cache/root-owned/lock", 4096)
EOF
  chown -R 1000:1000 "$home"
  chown -R 0:0 "$home/code/project-07/node_modules/.cache/root-owned"
}

run_round() {  # variant language scheme
  if [[ $1 == cases ]]; then seed_cases; else seed; fi
  printf '\n== %s\n' "$1"
  setpriv --reuid=1000 --regid=1000 --clear-groups -- env -i PATH=/usr/bin:/bin HOME=$home \
    XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=/run/user/1000 XDG_CACHE_HOME=/run/user/1000/cache \
    MOSSGATE_BUILD_DIR="${MOSSGATE_BUILD_DIR:-build}" MOSSGATE_BOOTSTRAP_DIR=$MOSSGATE_BOOTSTRAP_DIR DISPLAY="$DISPLAY" GDK_BACKEND=x11 GSETTINGS_BACKEND=memory \
    NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 LANG="$2" LANGUAGE= TZ=UTC ADW_DEBUG_COLOR_SCHEME="$3" GTK_A11Y=none GSK_RENDERER=cairo \
    dbus-run-session -- "$BASH" "$repo/scripts/demo/app.sh" session "$repo" "$1"
  cp /run/user/1000/shots/*.png "$images/"
}

# MOSSGATE_APP_ROUNDS picks some of them, as in MOSSGATE_APP_ROUNDS=cases.
for round in ${MOSSGATE_APP_ROUNDS:-en-light en-dark de-light de-dark cases}; do
  language=C.UTF-8
  [[ $round == de-* ]] && language=de_DE.UTF-8
  scheme=prefer-light
  [[ $round == *-dark ]] && scheme=prefer-dark
  run_round "$round" "$language" "$scheme"
done
