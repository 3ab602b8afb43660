#!/usr/bin/env bash
# The companion: mossgatectl scans a developer's home for what can be
# reclaimed, cleans it through the real helper, keeps the history and leaves
# the snapshot that the widget draws.
#
# Runs in a private mount namespace whose root is a fresh tmpfs (needs root):
# the home at /Users/dev, the helper's socket and the suite exist only there.
# Everything runs as an ordinary user (uid 1000, with an account of their own
# in the private root) over their own home, and the helper acts for that user.
set -euo pipefail
source "$(dirname "$0")/private_root.sh"

stage=${1:-outside}
case "$stage" in
outside)
  enter_private_root "The companion: scan, clean through the helper, history, widget" "$0"
  ;;
inside)
  repo=$2
  ;;
*)
  echo "usage: companion.sh" >&2
  exit 2
  ;;
esac

# ---- From here on, inside the private root ---------------------------------
build=$repo/${MOSSGATE_BUILD_DIR:-build}
bin=$build/bin

export MOSSGATE_BOOTSTRAP_DIR=/run/mossgate-demo
mkdir -p "$MOSSGATE_BOOTSTRAP_DIR"
socket=$MOSSGATE_BOOTSTRAP_DIR/app.Mossgate.Helper
make_worker_account
systemd-socket-activate --seqpacket --listen="$socket" --fdname=app.Mossgate.Helper "$bin/MossgateHelper" \
  >/dev/null 2>/tmp/helper.log &
helper_pid=$!
trap 'kill "$helper_pid" 2>/dev/null || true; wait "$helper_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -S $socket ]] && break; sleep 0.05; done
chmod 0666 "$socket"   # as the socket unit has it: every user may connect

home=/Users/dev
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share TZ=${TZ:-UTC}
seed() {  # path bytes
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}
seed "$home/Library/Caches/com.example.ide/index.db" 4194304
seed "$home/Library/Developer/Xcode/DerivedData/App-abc/Build/app.o" 8388608
seed "$home/.npm/_cacache/content-v2/sha512/ab/cd" 2097152
seed "$home/.cargo/registry/cache/index.crates.io/serde-1.0.crate" 1048576
seed "$home/.cargo/registry/src/index.crates.io/serde-1.0/lib.rs" 524288
seed "$home/.cache/pip/http/blob" 3145728
seed "$home/.gradle/caches/modules-2/files/guava.jar" 2621440
seed "$home/.rustup/toolchains/stable/bin/rustc" 16777216
seed "$home/Library/Logs/build.log" 65536
seed "$home/Documents/thesis.tex" 40960
ln -s "$home/Documents" "$home/.cache/documents"   # a link out of a cache: never offered
seed "$home/.ssh/id_ed25519" 400
chown -R 1000:1000 "$home"
# The helper finds a caller's home in passwd, as on a real machine: this
# root's passwd is the host's, with uid 1000 as the developer.
{ grep -v '^[^:]*:[^:]*:1000:' /etc/passwd; echo "dev:x:1000:1000:Developer:$home:/bin/sh"; } >/tmp/passwd
mount --bind /tmp/passwd /etc/passwd
as_user() { setpriv --reuid=1000 --regid=1000 --clear-groups -- "$@"; }

section "The catalogue's targets in this home, as the user scans it (mossgatectl scan)"
run as_user "$bin/mossgatectl" scan

section "What the widget now shows (its own provider reads the snapshot; first days only)"
as_user "$bin/mossgatectl" snapshot show | sed -n '1,12p'

section "What a quick clean would remove (--dry-run)"
run as_user "$bin/mossgatectl" clean --quick --dry-run

section "The quick clean through the helper (--yes: no terminal to ask on)"
run as_user "$bin/mossgatectl" clean --quick --yes

section "A clean of named paths: a cache, and a key the helper never removes"
run as_user "$bin/mossgatectl" clean --yes "$home/.cache/pip" "$home/.ssh/id_ed25519"

section "The history (mossgatectl history, then --json)"
run as_user "$bin/mossgatectl" history
run as_user "$bin/mossgatectl" history --json

section "The widget's snapshot after the cleans: 30 local days, today's bytes last"
as_user "$bin/mossgatectl" snapshot show | sed -n '1,9p;$p'

section "The widget drawn from it (medium, light)"
mkdir -p "$build/demo"
"$bin/mossgate-widget-host" render --family medium --entry timeline --out "$build/demo/companion-medium.png" >/dev/null
printf '  %s\n' "$build/demo/companion-medium.png"

section "The widget's links (mossgatectl open-url)"
run as_user "$bin/mossgatectl" open-url mossgate://open
run as_user "$bin/mossgatectl" open-url mossgate://quickclean
run as_user "$bin/mossgatectl" open-url mossgate://format-disk

section "Without the helper: a clear error, nothing recorded"
kill "$helper_pid"; wait "$helper_pid" 2>/dev/null || true
rm -f "$socket"
run as_user "$bin/mossgatectl" clean --selected --yes
echo "-- the caches are still there:"
(cd "$home" && find .gradle .cargo -type f | sort)
