#!/bin/bash
# The installed mossgate-widget under the release's own GNOME Shell,
# headless (--headless --virtual-monitor 1280x720), run as an unprivileged
# user in a session bus of its own and a private /tmp, every step bounded.
# A test-only extension (gnome-shell-probe/) tells what the shell knows of
# each window and clicks and drags with a pointer of its own.
#
# The package's extension starts the widget as a Wayland client the shell
# knows; its window must be below a window over it after a click on
# the shell raised it on a press, on every workspace, out of Alt+Tab, the
# Dash and the Overview, at its corner inside the work area, never given the
# keyboard as it appears (also when the extension starts it again after it
# died), its link must open, and where a move leaves it must be kept under
# the output's name. (A headless shell delivers no pointer buttons from a
# virtual device to its clients: the probe does what the shell does on a
# press, and the test moves the widget as the extension does after a drag.)
# "without-extension" leaves the extension off and starts the widget as the
# user would: the checks must then fail (an ordinary window).
#   usage: gnome_shell_desktop_test.sh [extension|without-extension]   (as root; enters a mount namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-extension}
widget=/usr/bin/mossgate-widget
uuid=mossgate-widget@mossgate.app

if [[ ${1:-} == in-session ]]; then
  mode=$2
else
  if [[ -z ${MOSSGATE_GNOME_TEST_NAMESPACE:-} ]]; then
    exec env MOSSGATE_GNOME_TEST_NAMESPACE=1 MOSSGATE_GNOME_LOG="${MOSSGATE_GNOME_LOG:-}" \
      unshare --mount --propagation private "$0" "$@"
  fi
  [[ -f /usr/share/gnome-shell/extensions/$uuid/metadata.json ]] || { echo "FAIL: the package's extension is not installed" >&2; exit 1; }
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  # Mutter's XWayland wants the X sockets' folder as a system makes it.
  install -d -m 1777 /tmp/.X11-unix
  user=nobody home=/tmp/home run=/tmp/run
  mkdir -p "$home/.config/glib-2.0/settings" "$home/.local/share/applications" "$run"
  chmod 700 "$run"
  # The shell's form of extension: imports before GNOME 45, a module from 45.
  major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
  form=imports
  ((major >= 45)) && form=modules
  probe=$home/.local/share/gnome-shell/extensions/mossgate-probe@mossgate.app
  mkdir -p "$probe"
  cat "$here/gnome-shell-probe/${form}_prologue.js" "$here/gnome-shell-probe/probe.js" \
    "$here/gnome-shell-probe/${form}_epilogue.js" >"$probe/extension.js"
  printf '{"uuid": "mossgate-probe@mossgate.app", "name": "Mossgate test probe", "description": "Test only",
    "shell-version": ["%s"]}\n' "$major" >"$probe/metadata.json"
  extensions="'mossgate-probe@mossgate.app'"
  [[ $mode == extension ]] && extensions+=", '$uuid'"
  # The shell's settings in a key file; no welcome tour over the desktop.
  cat >"$home/.config/glib-2.0/settings/keyfile" <<KEYFILE
[org/gnome/shell]
enabled-extensions=[$extensions]
welcome-dialog-last-shown-version='999'
KEYFILE
  # The recording handler for mossgate: links, the user's default.
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> /tmp/opened\n' >/tmp/record-url
  chmod 755 /tmp/record-url
  printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=/tmp/record-url %%u\nMimeType=x-scheme-handler/mossgate;\n' \
    >"$home/.local/share/applications/mossgate-recorder.desktop"
  printf '[Default Applications]\nx-scheme-handler/mossgate=mossgate-recorder.desktop\n' >"$home/.config/mimeapps.list"
  chown -R "$user" "$home" "$run"
  status=0
  setpriv --reuid="$user" --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland GSETTINGS_BACKEND=keyfile \
    LANG=C.UTF-8 NO_AT_BRIDGE=1 GTK_A11Y=none \
    timeout --kill-after=10 170 dbus-run-session -- bash "$0" in-session "$mode" || status=$?
  # MOSSGATE_GNOME_LOG=DIR keeps the shell's and the widget's logs for a look.
  if [[ -n ${MOSSGATE_GNOME_LOG:-} ]]; then cp /tmp/*.log "$home/.config/mossgate/widget.conf" "$MOSSGATE_GNOME_LOG"/ 2>/dev/null || true; fi
  exit $status
fi

# ---- as the user, in the session bus ----------------------------------------

log=/tmp/shell.log
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- what the shell knows ---" >&2
  state >&2 || true
  echo "--- the shell's children ---" >&2
  ps -o pid=,args= --ppid "$(pgrep -P "${pids[0]}" -x gnome-shell)" >&2 || true
  echo "--- the end of the shell's log ---" >&2
  grep -iE 'mossgate|error|warning' "$log" | tail -n 15 >&2 || true
  exit 1
}
waits() {  # waits up to 30 s for a condition
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}

timeout 160 gnome-shell --headless --wayland --virtual-monitor 1280x720 >"$log" 2>&1 &
pids+=($!)
# The shell's clients have the shell's process id on their Wayland
# connection (it made the socket pair), so the widget is found as the
# shell's child.
widget_process() { pgrep -P "$(pgrep -P "${pids[0]}" -x gnome-shell)" -x mossgate-widget; }

probe() {
  timeout 10 gdbus call --session --dest app.Mossgate.Probe --object-path /app/Mossgate/Probe \
    --method "app.Mossgate.Probe.$1" "${@:2}" >/dev/null
}
state() {
  timeout 10 gdbus call --session --dest app.Mossgate.Probe --object-path /app/Mossgate/Probe \
    --method app.Mossgate.Probe.State 2>/dev/null | sed "s/^('//; s/',)\$//" | tr ';' '\n'
}
# A window's line by its title, and one fact of a line.
window_of() { state | grep -E "^window .* title=$1\$" | head -n 1; }
fact() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1" | head -n 1; }
widget_line() { window_of 'Reclaimable Space'; }
widget_fact() { fact "$(widget_line)" "$1"; }
widget_is() { [[ $(widget_fact "$1") == "$2" ]]; }

probe_answers() { [[ -n $(state) ]]; }
waits probe_answers || fail "the shell did not start, or the probe is not there"
shell_is() { state | grep -q "^shell .*$1"; }
waits shell_is overview=false || fail "the shell stays in the Overview"

# A window for the widget to stay under, with the keyboard.
foot --title=typing-here sleep 150 >/tmp/foot.log 2>&1 &
pids+=($!)
typing_is() { [[ $(fact "$(window_of typing-here)" "$1") == "$2" ]]; }
typing_window() { [[ -n $(window_of typing-here) ]]; }
waits typing_window || fail "the window to type in never came"
# A new window gets the keyboard, but not always while the shell is still
# settling (the Overview going away); then it is given it as a click would.
for _ in $(seq 30); do typing_is focused true && break; sleep 0.1; done
typing_is focused true || probe Press typing-here
waits typing_is focused true || fail "the window to type in never had the keyboard"

if [[ $mode == extension ]]; then
  waits widget_is wayland true || fail "the extension did not start the widget as a Wayland client"
  # Started again after it dies, and again without the keyboard.
  first=$(widget_process) || fail "the widget is no child of the shell"
  window=$(widget_fact id)
  kill -KILL "$first"
  respawned() { [[ -n $(widget_fact id) && $(widget_fact id) != "$window" ]]; }
  waits respawned || fail "the extension did not start the widget again after it died"
  echo "PASS: started again after it died (process $first, then $(widget_process))"
else
  WAYLAND_DISPLAY=wayland-0 timeout 150 "$widget" >/tmp/widget.log 2>&1 &
  pids+=($!)
  waits widget_is wayland true || fail "the widget the user started never came"
fi
appeared=$(widget_line)
[[ $(fact "$appeared" focused) == false ]] || fail "the widget took the keyboard as it appeared"
sleep 1
widget_is focused false || fail "the widget took the keyboard after it appeared"
typing_is focused true || fail "the window typed in lost the keyboard"
echo "PASS: not focused as it appears (the window typed in keeps the keyboard)"

widget_is skipTaskbar true || fail "the widget is in the task list"
widget_is inTabList false || fail "the widget is in Alt+Tab"
widget_is inDash false || fail "the widget is an app's window in the Dash"
echo "PASS: out of Alt+Tab, the Dash and the Overview (skip-taskbar)"

# Its corner: 24 pixels in from the monitor's top-right, inside the work
# area (under the top bar).
at_corner() {
  local line area_y
  line=$(widget_line)
  area_y=$(fact "$(state | grep '^workarea ')" y)
  (($(fact "$line" x) + $(fact "$line" width) == 1280 - 24 && $(fact "$line" y) == (area_y > 24 ? area_y : 24)))
}
waits at_corner || fail "the widget is not at its corner"
echo "PASS: at its corner: $(widget_line | grep -o 'x=[0-9]* y=[0-9]* width=[0-9]* height=[0-9]*')"

# Pressed, it is lifted by the shell and goes back below the other window.
below() { (($(widget_fact stacking) < $(fact "$(window_of typing-here)" stacking))); }
below || fail "the widget is above the other window before it was pressed"
probe Press "Reclaimable Space"
waits widget_is focused true || fail "the pressed widget did not get the keyboard"
# Lowered again as the shell restacks (mutter 48 does so after the raise).
waits below || fail "a press lifted the widget over the other window"
sleep 1
below || fail "the widget went back over the other window"
echo "PASS: below the other window after the shell raised it on a press"

# Its links open through the desktop's handler (the menu's "Open
# Mossgate", the same path as a click on the card).
widget_action() {
  timeout 10 gdbus call --session --dest app.Mossgate.Widget --object-path /app/Mossgate/Widget \
    --method org.gtk.Actions.Activate "$@" {} >/dev/null
}
# The extension is the hosted widget's autostart: it offers no other.
actions=$(timeout 10 gdbus call --session --dest app.Mossgate.Widget --object-path /app/Mossgate/Widget \
  --method org.gtk.Actions.List)
grep -q "'open'" <<<"$actions" || fail "the widget's actions are not there: $actions"
grep -q "'autostart'" <<<"$actions" && fail "the hosted widget offers an XDG autostart of its own: $actions"
widget_action open []
opened() { grep -qs '^mossgate:' /tmp/opened; }
waits opened || fail "the widget opened no link"
echo "PASS: its link opened: $(head -n 1 /tmp/opened)"

widget_is onAllWorkspaces true || fail "the widget is not on every workspace"
probe LastWorkspace
waits shell_is 'workspace=[1-9]' || fail "no other workspace to go to"
widget_is onActiveWorkspace true || fail "the widget is gone on another workspace"
typing_is onActiveWorkspace false || fail "the other window came along to the other workspace"
echo "PASS: on every workspace"

# Where a move leaves it, as the extension hears it at the end of a drag:
# kept under the output's own name (mutter's connector), and not undone.
widget_action desktop-place '[<(700, 300)>]'
moved() { [[ $(widget_fact x) == 700 && $(widget_fact y) == 300 ]]; }
waits moved || fail "the widget is not where the move left it"
settings=$HOME/.config/mossgate/widget.conf
kept() { grep -qE '^[A-Za-z]+-[0-9]+=700,300$' "$settings" 2>/dev/null; }
waits kept || fail "no place kept under the output's name: $(cat "$settings" 2>&1)"
sleep 1
moved || fail "the widget was moved back"
echo "PASS: a move is kept: $(grep -E '^[A-Za-z]+-[0-9]+=' "$settings")"
echo "PASS: GNOME Shell $(gnome-shell --version | awk '{print $3}') with the extension: no focus at start," \
  "out of Alt+Tab/Dash/Overview, its corner, below after a press, its link, every workspace, a move kept"
