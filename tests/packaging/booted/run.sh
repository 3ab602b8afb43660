#!/usr/bin/env bash
# The Debian package under its own release's systemd: boots the cached root
# of that release (make_root.sh) in systemd-nspawn, installs the package the
# two ways a machine gets it, and runs cases.sh inside. Prints a line per
# case and "N passed, N failed"; exits non-zero when a case failed or the
# container could not be run.
#   usage: run.sh RELEASE PACKAGE.deb WORK_DIR
# Needs root, systemd-nspawn and debootstrap (scripts/setup.sh) and the
# Debian mirror apt uses. The root is cached in MOSSGATE_TEST_ROOTS/RELEASE-root
# (default /var/cache/mossgate-test/RELEASE-root) and never written after it
# is made: each boot runs on an overlay of it in WORK_DIR, in a mount
# namespace of this script's own, so the mounts go with it whatever happens.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=$1
package=$(realpath "$2")
work=$(realpath -m "$3")
cache=${MOSSGATE_TEST_ROOTS:-/var/cache/mossgate-test}/$release-root
limit=${MOSSGATE_BOOTED_TIMEOUT:-600}  # seconds for the whole stage
started=$(date +%s)

if [[ -z ${MOSSGATE_BOOTED_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "booted test: needs root" >&2; exit 1; }
  for tool in systemd-nspawn debootstrap nsenter unshare; do
    command -v "$tool" >/dev/null || { echo "booted test: $tool missing; run scripts/setup.sh" >&2; exit 1; }
  done
  "$here/make_root.sh" "$cache" "$release" "$package"
  # TERM first, so that the trap below powers the container off and cleans up.
  exec timeout --kill-after=30 "$limit" env MOSSGATE_BOOTED_NAMESPACE=1 \
    unshare --mount --propagation private "$0" "$@"
fi

nspawn=""
# Powers the container off (nspawn passes TERM on as the container's own
# power-off request), then makes sure it is gone.
poweroff() {
  [[ -n $nspawn ]] || return 0
  kill -TERM "$nspawn" 2>/dev/null || true
  for ((i = 0; i < 200; ++i)); do
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$nspawn" 2>/dev/null || true
  wait "$nspawn" 2>/dev/null || true
  nspawn=""
}
cleanup() {
  poweroff
  # The overlays live in this namespace only; unmounted here so that
  # WORK_DIR can go.
  grep -o " $work/[^ ]*" /proc/self/mounts | sort -r | while read -r mount; do umount -l "$mount" || true; done
  rm -rf "$work"
}
results=$work/results
summary() {
  local passed failed
  passed=$(grep -c '^PASS ' "$results" 2>/dev/null || true)
  failed=$(grep -c '^FAIL ' "$results" 2>/dev/null || true)
  echo "booted test ($release) took $(($(date +%s) - started)) s"
  echo "$passed passed, $failed failed"
  ((failed == 0 && passed > 0))
}
stopped() {
  echo "FAIL stopped: interrupted, or over MOSSGATE_BOOTED_TIMEOUT ($limit s)" | tee -a "$results"
  summary || true
  exit 1
}
trap cleanup EXIT
trap stopped INT TERM

# A writable overlay of the cached root at $work/NAME/root, holding this
# folder and the package at /opt/mossgate-test.
overlay() {
  local dir=$work/$1
  mkdir -p "$dir/upper" "$dir/scratch" "$dir/root"
  mount -t overlay mossgate-test -o "lowerdir=$cache,upperdir=$dir/upper,workdir=$dir/scratch" "$dir/root"
  install -d "$dir/root/opt/mossgate-test"
  install -m 0644 "$package" "$here/filter-kills.conf" "$dir/root/opt/mossgate-test/"
  install -m 0755 "$here/cases.sh" "$here/../../apps/mossgate-widget/sway_desktop_test.sh" \
    "$here/../../apps/mossgate-widget/kwin_desktop_test.sh" "$here/../../apps/mossgate-widget/desktop_session.sh" \
    "$here/../../apps/mossgate-widget/gnome_shell_desktop_test.sh" "$work/virtual_pointer" "$dir/root/opt/mossgate-test/"
  cp -r "$here/../../apps/mossgate-widget/gnome-shell-probe" "$dir/root/opt/mossgate-test/"
}

# The pid, as this namespace sees it, of the container's init: the child of
# systemd-nspawn that is pid 1 in its own pid namespace.
container_init() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do
    if [[ $(awk '/^NSpid:/ { print $NF }' "/proc/$pid/status" 2>/dev/null) == 1 ]]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# nspawn's default capability set leaves out CAP_CHECKPOINT_RESTORE, which a
# booted machine gives the helper's unit: it reads the client's mapped files.
as_on_a_machine=(--capability=CAP_CHECKPOINT_RESTORE)

# Boots $work/NAME/root with systemd-nspawn's OPTIONs; sets `leader` to its
# systemd once it is up.
boot() {
  local name=$1 dir=$work/$1 state
  shift
  # systemd 256 and later (Debian 13's) boot only on the unified cgroup
  # hierarchy, which nspawn gives the container on a hybrid host too.
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet --register=no --keep-unit --private-users=no --console=read-only "$@" \
    --machine="mossgate-test-$name" -D "$dir/root" -b >"$dir/console.log" 2>&1 </dev/null &
  nspawn=$!
  leader=""
  for ((i = 0; i < 300; ++i)); do
    leader=$(container_init "$nspawn") && break
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $leader ]]; then
    echo "booted test: the container did not start:" >&2
    tail -n 30 "$dir/console.log" >&2
    return 1
  fi
  # systemctl answers once the manager's own socket is there.
  for ((i = 0; i < 300; ++i)); do
    nsenter -t "$leader" -a test -S /run/systemd/private && break
    sleep 0.1
  done
  state=$(timeout 60 nsenter -t "$leader" -a systemctl is-system-running --wait 2>&1 || true)
  if [[ $state != running && $state != degraded ]]; then
    echo "booted test: the container's systemd did not come up ($state):" >&2
    tail -n 30 "$dir/console.log" >&2
    return 1
  fi
  if [[ $state == degraded ]]; then
    echo "booted test: note: units that failed to start in the container:"
    nsenter -t "$leader" -a systemctl --failed --no-legend --plain | sed 's/^/    /'
  fi
}

in_container() {
  timeout 300 nsenter -t "$leader" -a env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb "$@"
}

# Boots $work/NAME/root with nspawn's OPTIONs, runs the cases of NAME in it
# and powers it off.
#   boot_and_check NAME [OPTION]...
boot_and_check() {
  if boot "$@"; then
    in_container /bin/bash /opt/mossgate-test/cases.sh "$1" | tee -a "$results" ||
      echo "FAIL $1: the cases did not finish" | tee -a "$results"
  else
    echo "FAIL $1: the container did not boot" | tee -a "$results"
  fi
  poweroff
}

mkdir -p "$work"
: >"$results"
# The virtual pointer the widget's sway case drags it with; libwayland-client
# keeps its interface across releases, so this machine's build runs in both.
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$work/virtual_pointer" "$here/../../apps/mossgate-widget/virtual_pointer.cpp" \
  $(pkg-config --cflags --libs wayland-client)

# Installed while systemd runs: every case.
overlay running
boot_and_check running "${as_on_a_machine[@]}"

# Under nspawn's own default capabilities: the helper cannot open its
# clients' map_files there.
overlay default-capabilities
boot_and_check default-capabilities

# Installed in a chroot, as an image build does, removed and installed again
# there, then booted.
overlay chroot
chrooted() {
  chroot "$work/chroot/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
}
mount -t proc proc "$work/chroot/root/proc"
chroot_log=$work/chroot/install.log
if chrooted apt-get install -y -qq --no-install-recommends "/opt/mossgate-test/$(basename "$package")" >"$chroot_log" 2>&1 &&
  chrooted apt-get remove -y -qq mossgate >>"$chroot_log" 2>&1 &&
  chrooted apt-get install -y -qq --no-install-recommends "/opt/mossgate-test/$(basename "$package")" >>"$chroot_log" 2>&1; then
  umount "$work/chroot/root/proc"
  boot_and_check chroot "${as_on_a_machine[@]}"
else
  echo "FAIL installed_in_a_chroot_then_booted" | tee -a "$results"
  sed 's/^/    /' "$chroot_log"
fi

summary
