#!/bin/bash
# The cases of the booted package test, run inside the container as root
# (run.sh puts this folder at /opt/mossgate-test and enters the container).
#   usage: cases.sh running|chroot|default-capabilities
# "running": installs the package while systemd runs and goes through every
# case; "chroot": checks a package that was installed (removed and installed
# again) in a chroot before this boot; "default-capabilities": installs it
# in a container with nspawn's default capabilities and checks its clients.
# Prints "PASS name" or "FAIL name" and the reason for each case, and
# "MEASURE ..." lines for the figures.
set -uo pipefail
export LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive
here=/opt/mossgate-test
package=$(echo "$here"/mossgate_*.deb)
# The helper answers with the project's version: the package's, less the
# release suffix (1.12.0~deb13u1 is 1.12.0 built for Debian 13).
version=$(dpkg-deb -f "$package" Version)
version=${version%%~*}
socket_unit=app.Mossgate.Helper.socket
service_unit=app.Mossgate.Helper.service
socket=/run/mossgate/app.Mossgate.Helper

# ---- helpers --------------------------------------------------------------

fail() {
  echo "$*"
  exit 1
}

# A case runs in a subshell of its own that stops at its first failed check.
run_case() {
  local name=$1 log status
  # Not in /tmp, where it would count as a user's file.
  log=$(mktemp -p /run)
  (
    set -e
    "case_$name"
  ) >"$log" 2>&1
  status=$?
  grep '^MEASURE ' "$log" || true
  if ((status == 0)); then
    echo "PASS $name"
  else
    echo "FAIL $name"
    grep -v '^MEASURE ' "$log" | tail -n 25 | sed 's/^/    /'
  fi
  rm -f "$log"
}

as() {  # USER COMMAND...: runs COMMAND as USER with USER's home
  local user=$1
  shift
  runuser -u "$user" -- env HOME="/home/$user" "$@"
}

make_user() {
  id "$1" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$1"
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

expect_ping() {
  local answer
  answer=$("${1:-mossgatectl}" ping) || fail "ping failed: $answer"
  [[ $answer == "MossgateHelper/$version/25" ]] || fail "unexpected ping answer: $answer"
}

expect_socket_ready() {
  [[ $(systemctl is-enabled "$socket_unit") == enabled ]] ||
    fail "$socket_unit is $(systemctl is-enabled "$socket_unit")"
  [[ $(systemctl is-active "$socket_unit") == active ]] ||
    fail "$socket_unit is $(systemctl is-active "$socket_unit")"
  [[ -S $socket ]] || fail "no socket at $socket"
}

gone() {
  local path
  for path; do
    [[ ! -e $path && ! -L $path ]] || fail "still there: $path"
  done
}

kept() {
  local path
  for path; do
    [[ -e $path ]] || fail "lost: $path"
  done
}

# A copy of mossgatectl at COPY with one byte of the compiler's note
# changed: the program still runs, its bytes are no longer the signed ones.
changed_mossgatectl() {
  local copy=$1 offset
  cp /usr/bin/mossgatectl "$copy"
  # One byte of a section's name, which nothing reads at run time: the
  # program still runs, its bytes are no longer the signed ones. (dh_strip
  # removes the compiler's note.)
  offset=$(grep -boa '\.gnu_debuglink' "$copy" | head -n 1 | cut -d: -f1)
  [[ -n $offset ]] || fail "no section name to change"
  printf G | dd of="$copy" bs=1 seek="$((offset + 1))" conv=notrunc status=none
  [[ $(cmp -l /usr/bin/mossgatectl "$copy" | wc -l) == 1 ]] || fail "not exactly one byte changed"
}

json_number() {  # KEY: the first number given for "KEY" in the JSON on stdin
  sed -n "s/.*\"$1\": *\([0-9]*\).*/\1/p" | head -n 1
}

# What users keep, so the package cycle can show it touched none of it.
user_data() {
  find /home /root /tmp -xdev -type l -printf '%p -> %l\n' | sort
  find /home /root /tmp -xdev -type f -print0 | sort -z | xargs -0r sha256sum
}

# ---- cases ----------------------------------------------------------------

# The installed widget on the release's own sway, headless: a layer surface
# on the bottom layer, at its corner, below a tiled window and on every
# workspace, leaving the keyboard to the tiled app started before it, where
# the release's GTK has gtk4-layer-shell (Debian 13); an ordinary window
# where it has not (Debian 12); a layer surface is dragged
# by a virtual pointer (run.sh builds it). The root has sway, grim and foot
# (make_root.sh).
case_widget_on_sway() {
  local out
  out=$(MOSSGATE_SWAY_POINTER=$here/virtual_pointer bash "$here/sway_desktop_test.sh" /usr/bin/mossgate-widget 2>&1) ||
    fail "$(tail -n 20 <<<"$out")"
  echo "MEASURE sway $(sway --version 2>/dev/null | awk '{print $3}'): $(grep '^PASS' <<<"$out" | tail -n 1)"
}

# The installed widget on the release's KWin, headless: a layer surface
# where the release's GTK has gtk4-layer-shell (Debian 13, Plasma 6); through
# XWayland, and as an ordinary Wayland window under the shipped window rule,
# where it has not (Debian 12, Plasma 5.27); each is dragged by the virtual
# pointer over KWin's fake input. The root has kwin-wayland (make_root.sh).
case_widget_on_kwin() {
  local out mode runs=(wayland)
  readelf -d /usr/bin/mossgate-widget | grep -q libgtk4-layer-shell || runs=(xwayland wayland)
  for mode in "${runs[@]}"; do
    out=$(MOSSGATE_KWIN_POINTER=$here/virtual_pointer bash "$here/kwin_desktop_test.sh" /usr/bin/mossgate-widget "$mode" \
      /usr/share/mossgate/kwin/mossgate-widget.kwinrule 2>&1) ||
      fail "$mode: $(tail -n 20 <<<"$out")"
    echo "MEASURE kwin-wayland $(dpkg-query -W -f '${Version}' kwin-wayland) $mode: $(grep '^kwin, raised:' <<<"$out" | sed 's/.* window //')"
    echo "MEASURE kwin $mode: $(grep '^PASS' <<<"$out" | tail -n 1)"
  done
}

# The installed widget under the release's own GNOME Shell, headless: the
# package's extension starts it and keeps it below the other windows, on
# every workspace, out of Alt+Tab, the Dash and the Overview, at its corner,
# without the keyboard as it appears. The root has gnome-shell (make_root.sh).
case_widget_on_gnome_shell() {
  local out
  out=$(bash "$here/gnome_shell_desktop_test.sh" extension 2>&1) || fail "$(tail -n 20 <<<"$out")"
  grep '^PASS' <<<"$out" | sed 's/^/MEASURE gnome-shell: /'
}

case_install_while_systemd_runs() {
  local before after first
  before=$(milliseconds)
  apt-get install -y -qq --no-install-recommends "$package" >/dev/null
  after=$(milliseconds)
  for ((tries = 0; ; ++tries)); do
    mossgatectl ping >/dev/null 2>&1 && break
    ((tries < 1000)) || fail "no answer to ping within 10 s of the install"
    sleep 0.01
  done
  first=$(milliseconds)
  echo "MEASURE apt install: $((after - before)) ms; first answered ping: $((first - after)) ms after apt install returned"
  expect_socket_ready
  expect_ping
}

case_installed_service_exposure() {
  local report exposure
  report=$(systemd-analyze security --no-pager "$service_unit")
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  echo "MEASURE systemd-analyze security $service_unit: $(grep 'Overall exposure' <<<"$report")"
  [[ -n $exposure ]] || fail "no exposure in: $report"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "exposure $exposure is above 2.5"
}

# From here on a call that the system-call filter denies kills the helper,
# instead of failing quietly with EPERM; every later case checks it lived.
case_filter_kills_for_this_test() {
  mkdir -p "/run/systemd/system/$service_unit.d"
  cp "$here/filter-kills.conf" "/run/systemd/system/$service_unit.d/"
  systemctl daemon-reload
  systemctl stop "$service_unit"
  expect_ping
  # systemd 252 shows "kill" as its internal number, INT_MAX - 1.
  local action
  action=$(systemctl show -p SystemCallErrorNumber --value "$service_unit")
  [[ $action == 2147483646 || $action == kill ]] || fail "the drop-in did not take: SystemCallErrorNumber=$action"
  systemctl show -p MainPID --value "$service_unit" >/run/mossgate-test-helper-pid
}

helper_lived() {
  [[ $(systemctl show -p MainPID --value "$service_unit") == $(cat /run/mossgate-test-helper-pid) ]] ||
    fail "the helper was restarted or killed: $(systemctl status --no-pager "$service_unit" 2>&1 | tail -n 5)"
  ! journalctl -b -q -o cat -u "$service_unit" | grep -q 'status=31/SYS' || fail "the helper was killed by the filter"
}

case_user_cleans_own_caches() {
  make_user erin
  as erin bash -c 'head -c 1048576 /dev/urandom | install -D /dev/stdin ~/.cache/pip/http/a/b/blob
                   install -D /dev/null /tmp/erin-build/objects.o
                   install -D -m 600 /dev/null ~/.ssh/id_ed25519'
  local reply
  reply=$(as erin mossgatectl remove --json /home/erin/.cache/pip/http /tmp/erin-build /home/erin/.ssh/id_ed25519) ||
    fail "remove failed: $reply"
  grep -q '"rejected": *\["/home/erin/.ssh/id_ed25519"\]' <<<"$reply" || fail "the key was not refused: $reply"
  gone /home/erin/.cache/pip/http /tmp/erin-build
  kept /home/erin/.ssh/id_ed25519
  helper_lived
}

case_quick_clean_frees_what_it_reports() {
  make_user erin
  as erin bash -c 'for i in 1 2 3; do head -c 700000 /dev/urandom | install -D /dev/stdin ~/.npm/_cacache/content-v2/sha512/$i/blob; done
                   head -c 300000 /dev/urandom | install -D /dev/stdin ~/.cargo/registry/src/index/crate-1.0/src/lib.rs'
  local caches=(/home/erin/.npm/_cacache /home/erin/.cargo/registry/src) targets plan on_disk reply freed
  # What the quick clean takes is what its plan lists: the two caches above
  # and any other quick-clean folder the home has.
  plan=$(as erin mossgatectl clean --quick --dry-run --json) || fail "dry run failed: $plan"
  mapfile -t targets < <(grep -o '"path": *"[^"]*"' <<<"$plan" | sed 's/^"path": *"\(.*\)"$/\1/')
  for cache in "${caches[@]}"; do
    printf '%s\n' "${targets[@]}" | grep -qx "$cache" || fail "the quick clean does not plan $cache: $plan"
  done
  on_disk=$(du -scB1 "${targets[@]}" | tail -n 1 | cut -f 1)
  reply=$(as erin mossgatectl clean --quick --yes --json) || fail "clean failed: $reply"
  freed=$(json_number freedBytes <<<"$reply")
  echo "MEASURE quick clean: reported $freed bytes freed; du counted $on_disk bytes"
  gone "${targets[@]}"
  [[ $freed == "$on_disk" ]] || fail "reported $freed bytes freed, but the items took $on_disk: $reply"
  helper_lived
}

case_root_cleans_own_cache() {
  install -D /dev/null /root/.cache/pip/wheel/built.whl
  mossgatectl remove /root/.cache/pip/wheel || fail "remove failed"
  gone /root/.cache/pip/wheel
  helper_lived
}

case_user_refused_another_users_cache() {
  make_user erin
  make_user finn
  as finn bash -c 'install -D /dev/null ~/.cache/pip/http/blob; install -D /dev/null /tmp/finn-build/objects.o'
  local reply
  reply=$(as erin mossgatectl remove --json /home/finn/.cache/pip/http /tmp/finn-build) || true
  grep -q '"/home/finn/.cache/pip/http"' <<<"$reply" || fail "finn's cache was not refused: $reply"
  kept /home/finn/.cache/pip/http/blob /tmp/finn-build/objects.o
  helper_lived
}

# Below /tmp the installed helper removes with the user's own rights, under
# its unit's capabilities and system call filter: the user's own build goes,
# their own folder inside another user's closed folder stays, as with their
# own rm -rf.
case_user_removes_below_tmp_with_own_rights() {
  make_user erin
  make_user finn
  as erin install -D /dev/null /tmp/erin-build/sub/objects.o
  install -d -o finn -g finn -m 0755 /tmp/finn-shut
  install -d -o erin -g erin /tmp/finn-shut/erin-item
  local reply
  reply=$(as erin mossgatectl remove --json /tmp/erin-build /tmp/finn-shut/erin-item) || true
  [[ ! -e /tmp/erin-build ]] || fail "erin's own build is still there: $reply"
  [[ -d /tmp/finn-shut/erin-item ]] || fail "erin's folder went from finn's closed folder: $reply"
  grep -q 'erin-item' <<<"$reply" || fail "the reply does not name what stayed: $reply"
  rm -rf /tmp/finn-shut
  helper_lived
}

case_changed_copy_refused() {
  local copy=/usr/local/bin/mossgatectl-changed status=0
  changed_mossgatectl "$copy"
  as erin "$copy" ping || status=$?
  rm -f "$copy"
  ((status == 77)) || fail "the changed copy got exit status $status, not 77"
  helper_lived
}

# Deep trees (400 levels: deep, yet within the depth the deletion takes),
# read-only trees, links out of the cache and a mount inside
# it: every code path of the deletion under the real filter.
case_filter_lets_every_deletion_through() {
  make_user erin
  as erin bash -c 'set -e
    cd ~/.cache && mkdir -p deep && cd deep
    for i in $(seq 400); do mkdir d; cd d; done; echo leaf >leaf
    install -D /dev/null ~/.cache/ro/a/b/file; chmod -R a-w ~/.cache/ro
    echo secret >~/secret.txt; echo hard >~/hard.txt
    mkdir -p ~/.cache/links; ln -s ~/secret.txt ~/.cache/links/to-secret; ln -s /etc ~/.cache/links/to-etc
    ln ~/hard.txt ~/.cache/links/hard
    mkdir -p ~/.cache/mounted/inner'
  mount -t tmpfs mossgate-test /home/erin/.cache/mounted/inner
  echo kept >/home/erin/.cache/mounted/inner/file
  local reply status=0
  reply=$(as erin mossgatectl remove /home/erin/.cache/deep /home/erin/.cache/ro /home/erin/.cache/links \
    /home/erin/.cache/mounted) || status=$?
  helper_lived
  gone /home/erin/.cache/deep /home/erin/.cache/ro /home/erin/.cache/links
  kept /home/erin/secret.txt /home/erin/hard.txt /etc/passwd /home/erin/.cache/mounted/inner/file
  grep -q 'mount point' <<<"$reply" || fail "no failure line for the mount: $reply"
  umount /home/erin/.cache/mounted/inner
}

case_failed_deletion_in_journal() {
  local line
  for ((tries = 0; tries < 50; ++tries)); do
    line=$(journalctl -b -q -o cat -u "$service_unit" | grep -F 'Could not remove path=/home/erin/.cache/mounted reason=' || true)
    [[ -n $line ]] && break
    sleep 0.1
  done
  [[ -n $line ]] || fail "no journal line for the failed deletion: $(journalctl -b -q -o cat -u "$service_unit" | tail -n 5)"
  echo "MEASURE journal: $line"
}

case_reinstall_remove_install_purge() {
  local before files path
  before=$(user_data)
  apt-get install -y -qq --reinstall "$package" >/dev/null
  expect_socket_ready
  expect_ping
  files=$(dpkg -L mossgate | while read -r path; do [[ -d $path ]] || echo "$path"; done)

  apt-get remove -y -qq mossgate >/dev/null
  gone "$socket"
  [[ $(readlink "/etc/systemd/system/$socket_unit") != /dev/null ]] || fail "masked after removal"
  apt-get install -y -qq "$package" >/dev/null
  expect_socket_ready
  expect_ping

  apt-get purge -y -qq mossgate >/dev/null
  while read -r path; do gone "$path"; done <<<"$files"
  gone "$socket" /run/mossgate "/etc/systemd/system/sockets.target.wants/$socket_unit" "/etc/systemd/system/$socket_unit"
  ! ls /var/lib/systemd/deb-systemd-helper-enabled/ -R 2>/dev/null | grep -q Mossgate ||
    fail "enablement state left: $(ls -R /var/lib/systemd/deb-systemd-helper-enabled/)"
  diff <(echo "$before") <(user_data) || fail "user data changed by the package cycle"
}

# Under systemd-nspawn's default capabilities the helper's unit cannot have
# CAP_CHECKPOINT_RESTORE, so its clients' map_files are closed to it and it
# verifies their mapped files by path instead. The signed client is served,
# or refused with a journal line that gives the cause; a changed copy is
# refused either way, with its cause in the journal.
case_client_check_under_default_capabilities() {
  local answer status=0 helper copy=/usr/local/bin/mossgatectl-changed line before
  make_user erin
  answer=$(as erin mossgatectl ping 2>&1) || status=$?
  helper=$(systemctl show -p MainPID --value "$service_unit")
  echo "MEASURE default capabilities: helper $(grep CapEff "/proc/$helper/status" | tr -s '\t' ' ')"
  if ((status == 0)); then
    [[ $answer == "MossgateHelper/$version/25" ]] || fail "unexpected ping answer: $answer"
    echo "MEASURE default capabilities: the signed client is served"
  else
    ((status == 77)) || fail "ping exited $status: $answer"
    line=$(journalctl -b -q -o cat -u "$service_unit" | grep -F 'Refused a client' | tail -n 1)
    [[ -n $line ]] || fail "refused, and the journal says nothing: $answer"
    echo "MEASURE default capabilities: the signed client is refused; journal: $line"
  fi

  # grep -c says 0, and fails, when there is no such line yet.
  refusals() { journalctl -b -q -o cat -u "$service_unit" | grep -cF 'Refused a client' || true; }
  before=$(refusals)
  changed_mossgatectl "$copy"
  status=0
  as erin "$copy" ping >/dev/null 2>&1 || status=$?
  rm -f "$copy"
  ((status == 77)) || fail "the changed copy got exit status $status, not 77"
  # The journal may take a moment to show the line.
  for ((tries = 0; tries < 50; ++tries)); do
    (($(refusals) > before)) && break
    sleep 0.1
  done
  (($(refusals) > before)) ||
    fail "no journal line for the changed copy: $(journalctl -b -q -o cat -u "$service_unit" | tail -n 5)"
  echo "MEASURE default capabilities: journal: $(journalctl -b -q -o cat -u "$service_unit" | grep -F 'Refused a client' | tail -n 1)"
}

case_installed_in_a_chroot_then_booted() {
  expect_socket_ready
  expect_ping
}

case "${1:-}" in
  running)
    cases=(install_while_systemd_runs installed_service_exposure widget_on_sway widget_on_kwin widget_on_gnome_shell filter_kills_for_this_test
      user_cleans_own_caches quick_clean_frees_what_it_reports root_cleans_own_cache
      user_refused_another_users_cache user_removes_below_tmp_with_own_rights changed_copy_refused filter_lets_every_deletion_through
      failed_deletion_in_journal reinstall_remove_install_purge)
    ;;
  chroot) cases=(installed_in_a_chroot_then_booted) ;;
  default-capabilities) cases=(install_while_systemd_runs client_check_under_default_capabilities) ;;
  *)
    echo "usage: cases.sh running|chroot|default-capabilities" >&2
    exit 2
    ;;
esac
for name in "${cases[@]}"; do run_case "$name"; done
