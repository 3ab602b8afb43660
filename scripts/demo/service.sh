#!/usr/bin/env bash
# The helper as a real service: MossgateHelper started by socket activation
# (as its systemd units would start it), and the companion client,
# mossgatectl, signed by the build as "app.Mossgate", talking to it.
#
# Everything runs in a private mount namespace whose root is a fresh tmpfs:
# /Users, /tmp and the service's socket exist only there and vanish with it.
# Needs root; runs after the default build (binaries in build/bin, or in the
# build tree named by MOSSGATE_BUILD_DIR relative to the repository).
set -euo pipefail
source "$(dirname "$0")/private_root.sh"

stage=${1:-outside}
case "$stage" in
outside)
  enter_private_root "The helper as a service, serving only the signed app" "$0"
  ;;
inside)
  repo=$2
  ;;
*)
  echo "usage: service.sh" >&2
  exit 2
  ;;
esac

# ---- From here on, inside the private root ---------------------------------
build=$repo/${MOSSGATE_BUILD_DIR:-build}
bin=$build/bin
signing=$build/signing

# The client finds the service here instead of /run/mossgate.
export MOSSGATE_BOOTSTRAP_DIR=/run/mossgate-demo
mkdir -p "$MOSSGATE_BOOTSTRAP_DIR"
socket=$MOSSGATE_BOOTSTRAP_DIR/app.Mossgate.Helper
helper_log=/tmp/helper.log
make_worker_account
systemd-socket-activate --seqpacket --listen="$socket" --fdname=app.Mossgate.Helper "$bin/MossgateHelper" \
  >/dev/null 2>"$helper_log" &
helper_pid=$!
trap 'kill "$helper_pid" 2>/dev/null || true; wait "$helper_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -S $socket ]] && break; sleep 0.05; done

home=/Users/dev
seed() {  # path bytes
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/zero >"$1"
}
seed "$home/Library/Caches/com.example.ide/index.db" 40960
seed "$home/Library/Developer/Xcode/DerivedData/App-abc/Build/app.o" 81920
seed "$home/.npm/_cacache/content-v2/sha512/ab/cd" 20480
seed "$home/.cargo/registry/cache/index.crates.io/serde-1.0.crate" 40960
seed "$home/.gradle/caches/modules-2/files/guava.jar" 40960
seed "$home/.ssh/id_ed25519" 400
seed "$home/.aws/credentials" 128

section "Who signed what (mossgate-sign --display)"
for executable in mossgatectl MossgateHelper; do
  printf '%s: %s\n' "$executable" "$("$bin/mossgate-sign" --display "$bin/$executable" | tr '\n' ' ')"
done

section "The helper answers the signed app's ping"
run "$bin/mossgatectl" ping

section "A seeded set of caches, as the user sees it before cleaning"
(cd "$home" && find . -type f | sort)

section "Removing the caches"
run "$bin/mossgatectl" remove \
  "$home/Library/Caches/com.example.ide" \
  "$home/Library/Developer/Xcode/DerivedData" \
  "$home/.npm/_cacache/content-v2" \
  "$home/.cargo/registry/cache" \
  "$home/.gradle/caches/"

section "A credential path is refused (--json)"
run "$bin/mossgatectl" remove --json "$home/.ssh/id_ed25519"

section "A mix: one cache that is already gone, the AWS credentials, and /etc"
run "$bin/mossgatectl" remove --json "$home/.npm/_cacache/content-v2" "$home/.aws/credentials" /etc

section "What is left on disk"
(cd "$home" && find . -type f | sort)

section "Clients the helper refuses to answer"
cp "$bin/mossgatectl" /tmp/mossgatectl-adhoc
"$bin/mossgate-sign" --identifier app.Mossgate --certificate "$signing/adhoc.pem" --key "$signing/adhoc.key" \
  /tmp/mossgatectl-adhoc
echo "-- signed ad hoc (self-signed certificate, right team name):"
run /tmp/mossgatectl-adhoc ping
cp "$bin/mossgatectl" /tmp/mossgatectl-widget
"$bin/mossgate-sign" --identifier app.Mossgate.MossgateWidget --certificate "$signing/team.pem" \
  --key "$signing/team.key" /tmp/mossgatectl-widget
echo "-- signed by the team, but as the widget (app.Mossgate.MossgateWidget):"
run /tmp/mossgatectl-widget ping
cp "$bin/mossgatectl" /tmp/mossgatectl-changed
# The compiler's note in .comment: the program still runs, its bytes are no longer the signed ones.
LC_ALL=C sed -i 's/GCC: (/gCC: (/' /tmp/mossgatectl-changed
echo "-- the signed app with one byte changed after signing:"
run /tmp/mossgatectl-changed ping

section "The helper still serves the signed app"
run "$bin/mossgatectl" ping

section "Who read what those clients sent: the helper's parser workers, one per connection"
# Root opened each client's executable and /proc files; these unprivileged,
# sandboxed processes parsed them (and every message), and root checked
# what they answered.
for worker in $(pgrep -P "$helper_pid" -f MossgateHelperWorker | head -n 2); do
  printf '  pid %s, %s: ' "$worker" "$(ps -o user= -p "$worker")"
  awk '/^(Uid|CapEff|NoNewPrivs|Seccomp):/ { printf "%s %s  ", $1, $2 } END { print "" }' "/proc/$worker/status"
done

section "The helper's log (path admission)"
grep -v -e '^Listening on' -e '^Communication attempt' -e '^Execing' "$helper_log" || true
