#!/bin/bash
# mossgate-widget under KDE Plasma's KWin, headless (kwin_wayland --virtual),
# run as an unprivileged user with a session bus and a runtime folder of its
# own in a private /tmp, every step bounded by a timeout. A KWin script,
# loaded over D-Bus, prints what KWin holds of each window into KWin's log.
#
# The app is started first, as the window the user is typing in; then the
# widget. It must stay below that window, on every virtual desktop, out of
# the taskbar and the task switcher, at its top-right corner, and leave the
# terminal the keyboard:
#   wayland   built with the layer-shell host (Debian 13): a layer surface on
#             the bottom layer; built without it (Debian 12): an ordinary
#             Wayland window that the shipped window RULE makes all of that
#   xwayland  through KWin's XWayland, by the widget's EWMH hints
# With a pointer (MOSSGATE_KWIN_POINTER names the program that makes one,
# over KWin's fake input), a drag of the header must move it by the drag,
# and it must start again where it was left.
#   usage: kwin_desktop_test.sh WIDGET wayland|xwayland [RULE]   (as root; enters a mount namespace)
set -euo pipefail
widget=$(realpath "$1")
app=$(dirname "$widget")/mossgate
mode=$2
rule=${3:+$(realpath "$3")}

if [[ -z ${MOSSGATE_KWIN_TEST_NAMESPACE:-} ]]; then
  exec env MOSSGATE_KWIN_TEST_NAMESPACE=1 MOSSGATE_KWIN_LOG="${MOSSGATE_KWIN_LOG:-}" \
    MOSSGATE_KWIN_POINTER="${MOSSGATE_KWIN_POINTER:-}" unshare --mount --propagation private "$0" "$@"
fi
# MOSSGATE_KWIN_LOG=DIR keeps KWin's and the widget's logs for a look.
keep_logs=${MOSSGATE_KWIN_LOG:-}
source "$(dirname "$0")/desktop_session.sh"

log=/tmp/kwin.log
install -d -m 1777 /tmp/.X11-unix  # where XWayland makes its socket
# Two virtual desktops, so that "on every desktop" means something.
printf '[Desktops]\nNumber=2\nRows=1\n' >"$home/.config/kwinrc"
layer_host=""
readelf -d "$widget" | grep -q 'libgtk4-layer-shell' && layer_host=1
# The 1920-pixel-wide screen the shipped rule's first place is made for.
width=1280 height=720
if [[ $mode == wayland && -z $layer_host ]]; then
  [[ -n $rule ]] || { echo "FAIL: an ordinary Wayland window is tested with the window rule; none given" >&2; exit 1; }
  width=1920 height=1080
  { printf '[General]\ncount=1\nrules=mossgate-widget\n\n'; cat "$rule"; } >"$home/.config/kwinrulesrc"
fi
pointer_program=${MOSSGATE_KWIN_POINTER:+$(realpath "$MOSSGATE_KWIN_POINTER")}
if [[ -n $pointer_program ]]; then
  # KWin offers its fake input only to a program whose desktop entry names
  # the executable (Exec, the path itself) and the protocol. It finds the
  # entry in KService's cache (under ~/.cache, made as KWin starts), which
  # holds only the entries an XDG applications menu takes in: Debian 13's
  # KWin comes with no menu, so the test's own takes in every entry.
  mkdir -p "$home/.local/share/applications" "$home/.cache" "$home/.config/menus"
  printf '<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>\n' >"$home/.config/menus/applications.menu"
  printf '[Desktop Entry]\nType=Application\nName=Mossgate test pointer\nNoDisplay=true\nExec=%s\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$pointer_program" >"$home/.local/share/applications/mossgate-test-pointer.desktop"
fi
chown -R "$user" "$home" "$run"

as_user=(setpriv --reuid="$user" --regid=nogroup --clear-groups
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$home/.config"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" LANG=C.UTF-8)
fail() {
  echo "FAIL: $*" >&2
  echo "--- what KWin's script saw ---" >&2
  grep 'mossgate-test' "$log" >&2 || true
  exit 1
}

"${as_user[@]}" timeout 120 dbus-daemon --session --nofork --address="unix:path=$run/bus" >/tmp/bus.log 2>&1 &
pids+=($!)
waits test -S "$run/bus" || fail "no session bus"

# Debian 12's kwin_wayland carries CAP_SYS_NICE as a file capability, which
# a container's bounding set may lack, and the kernel then refuses to run it;
# a copy carries none.
cp "$(command -v kwin_wayland)" /tmp/kwin_wayland
xwayland=()
[[ $mode == xwayland ]] && xwayland=(--xwayland)
# KWin starts the program after its arguments once XWayland is up, with
# DISPLAY set: it tells the test the display.
"${as_user[@]}" QT_FORCE_STDERR_LOGGING=1 QT_LOGGING_TO_CONSOLE=1 \
  QT_LOGGING_RULES='*.debug=false;kwin_scripting.debug=true;js.debug=true' KWIN_COMPOSE=Q \
  timeout 110 /tmp/kwin_wayland --virtual --width "$width" --height "$height" --socket wayland-kwin --no-lockscreen \
  "${xwayland[@]}" "sh -c 'printenv DISPLAY >$home/display; exec sleep 200'" >"$log" 2>&1 &
pids+=($!)
waits test -S "$run/wayland-kwin" || fail "KWin did not start: $(tail -n 5 "$log")"
waits test -e "$home/display" || fail "KWin started nothing"
x_display=()
if [[ $mode == xwayland ]]; then
  waits test -s "$home/display" || fail "KWin gave no X display"
  x_display=("DISPLAY=$(cat "$home/display")")
fi
session=(WAYLAND_DISPLAY=wayland-kwin "${x_display[@]}")

kwin_call() {  # METHOD ARG...: a call on KWin's scripting object
  "${as_user[@]}" timeout 10 dbus-send --session --print-reply --dest=org.kde.KWin /Scripting "org.kde.kwin.Scripting.$1" "${@:2}"
}
# What KWin holds of each window, one line each, and the active window;
# after switching to the second virtual desktop when asked.
script=$home/windows.js
cat >"$script" <<'JS'
const plasma6 = workspace.windowList !== undefined;
const windows = plasma6 ? workspace.windowList() : workspace.clientList();
// Bottom first: the workspace's list in Plasma 6, each window's place in 5.27.
const stack = workspace.stackingOrder || [];
const active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
const same = (a, b) => a && b && String(a.internalId) === String(b.internalId);
// Raised as a click on it would: a window kept below stays under the others.
for (const w of windows) {
  // Out of the way of a drag: a minimized window takes no clicks.
  if (w.pid === HIDE) w.minimized = true;
  if (w.pid === RAISE && workspace.raiseWindow) {
    workspace.raiseWindow(w);
    print("mossgate-test ROUND raised");
  }
}
for (const w of windows) {
  const g = w.frameGeometry;
  print(`mossgate-test ROUND window class=${w.resourceClass} caption="${w.caption}" pid=${w.pid} keepBelow=${w.keepBelow}` +
    ` onAllDesktops=${w.onAllDesktops} skipTaskbar=${w.skipTaskbar} skipSwitcher=${w.skipSwitcher}` +
    ` skipPager=${w.skipPager} desktopWindow=${w.desktopWindow} wantsInput=${w.wantsInput} active=${same(w, active)}` +
    ` stack=${stack.length ? stack.findIndex(s => same(s, w)) : w.stackingOrder} output=${plasma6 && w.output ? w.output.name : ""}` +
    ` geometry=${g.x},${g.y},${g.width}x${g.height}`);
}
print(`mossgate-test ROUND done: ${windows.length} windows, ${stack.length} stacked`);
JS
round=0
ask_kwin() {  # [PID [HIDDEN]]: sets `seen` to what the script printed this round, after raising PID's window and minimizing HIDDEN's
  round=$((round + 1))
  sed "s/ROUND/round$round/g; s/RAISE/${1:-0}/; s/HIDE/${2:-0}/" "$script" >"$script.$round"
  chown "$user" "$script.$round"
  kwin_call loadScript "string:$script.$round" "string:mossgate-test-$round" >/dev/null ||
    fail "KWin took no script"
  kwin_call start >/dev/null
  waits grep -q "mossgate-test round$round done:" "$log" || fail "KWin's script printed nothing: $(tail -n 5 "$log")"
  seen=$(grep -o "mossgate-test round$round window .*" "$log")
}

# Mossgate's own app is the window in use (Debian 12's foot dies of KWin's
# virtual screen having no physical size).
gtk_env=(ASAN_OPTIONS=detect_leaks=0 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none)
"${as_user[@]}" "${session[@]}" "${gtk_env[@]}" timeout 110 "$app" >/tmp/app.log 2>&1 &
pids+=($!)
app_line() { ask_kwin; app_line=$(grep ' class=' <<<"$seen" | grep -v ' caption=""' | grep -v ' geometry=[0-9-]*,[0-9-]*,170x170'); }
waits app_line || fail "the app's window never came: $(tail -n 5 /tmp/app.log)"
app_class=${app_line#* class=}
app_class=${app_class%% *}
in_use() { ask_kwin; grep -q "class=$app_class .*active=true" <<<"$seen"; }
waits in_use || fail "the app never got the keyboard"
"${as_user[@]}" "${session[@]}" "${gtk_env[@]}" timeout 110 "$widget" >/tmp/widget.log 2>&1 &
widget_pid=$!
pids+=("$widget_pid")
widget_line() { ask_kwin; line=$(grep -v "class=$app_class " <<<"$seen" | grep ' geometry=[0-9-]*,[0-9-]*,170x170') || return 1; }
waits widget_line || fail "KWin shows no window of the widget's size"
app_window=$(grep "class=$app_class " <<<"$seen")
sleep 1  # what the window asks for after it is mapped
widget_line || fail "the widget's window went"
echo "kwin: $line"

has() { grep -q " $1" <<<"$line" || fail "the widget is not $1: $line"; }
has onAllDesktops=true
has skipTaskbar=true
has active=false
if [[ $mode == xwayland ]]; then
  has keepBelow=true
  # KWin's switcher lists normal windows and dialogs only, never the
  # desktop's own (_NET_WM_WINDOW_TYPE_DESKTOP) whatever its skip hint.
  grep -qE ' skipSwitcher=true| desktopWindow=true' <<<"$line" || fail "the widget is in the switcher: $line"
else
  [[ -n $layer_host ]] || has keepBelow=true
  has skipSwitcher=true
  # KWin makes a surface in the namespace "desktop" the desktop itself.
  has desktopWindow=false
fi
# Not given the keyboard as it came, a layer surface takes it when clicked.
if [[ -n $layer_host && $mode == wayland ]]; then has wantsInput=true; fi
grep -q 'active=true' <<<"$app_window" || fail "the app lost the keyboard: $app_window"
pid=${line##* pid=}
ask_kwin "${pid%% *}"
# KWin 5.27's scripts cannot raise a window; there the keep-below hint,
# checked above, is what holds it under.
if ! grep -q "mossgate-test round$round raised" "$log"; then
  [[ -z $layer_host ]] || fail "KWin's script could not raise the widget"
fi
line=$(grep " pid=${pid%% *} " <<<"$seen") app_window=$(grep "class=$app_class " <<<"$seen")
below=${line##* stack=} above=${app_window##* stack=}
((${below%% *} < ${above%% *})) || fail "raised, the widget is above the app: $line / $app_window"
echo "kwin, raised: $line"
has "geometry=$((width - 24 - 170)),24,"
passed=""
if [[ -n $pointer_program ]]; then
  # A drag of the header in three steps, the app's window minimized out of
  # its way: the widget must move by the whole drag and keep the place,
  # there again when it starts anew.
  app_pid=${app_window##* pid=}
  ask_kwin 0 "${app_pid%% *}"
  start_pointer WAYLAND_DISPLAY=wayland-kwin timeout 100 "$pointer_program"
  waits grep -q ready /tmp/pointer.log || fail "KWin gave the pointer no fake input: $(cat /tmp/pointer.log)"
  # Onto the card from outside it, so that it sees the pointer come.
  pointer to $((width / 2)) $((height / 2))
  pointer to $((width - 24 - 60)) $((24 + 12))
  # The first step is past GTK's drag threshold, and no more.
  pointer press
  pointer move -10 5
  pointer move -90 45
  pointer move -100 50
  pointer release
  exec 7>&-
  dragged=$((width - 24 - 170 - 200)),$((24 + 100))
  # KWin moves an ordinary Wayland window from where the pointer is when the
  # widget hands it the move (xdg_toplevel.move gives no place): at the step
  # past the threshold, which the window does not follow.
  [[ $mode == wayland && -z $layer_host ]] && dragged=$((width - 24 - 170 - 190)),$((24 + 95))
  at_dragged() { widget_line && grep -q " geometry=$dragged," <<<"$line"; }
  waits at_dragged || fail "the drag did not take the widget to $dragged: $line"
  echo "kwin, dragged: $line"
  output=${line##* output=}
  output=${output%% *}
  settings=$home/.config/mossgate/widget.conf
  if [[ $mode == wayland && -z $layer_host ]]; then
    # KWin moved it (the widget cannot see where it is) and its rule
    # remembers the place.
    kept="KWin's rule"
  else
    kept() { grep -qE "^${output:-[^=]+}=$dragged\$" "$settings" 2>/dev/null; }
    waits kept || fail "the drag kept no place $dragged under ${output:-its output}: $(cat "$settings" 2>&1)"
    grep -q '^XWAYLAND' "$settings" && fail "a place kept under XWayland's name: $(cat "$settings")"
    kept=$(grep -E "=$dragged\$" "$settings")
  fi
  kill "$widget_pid"
  wait "$widget_pid" 2>/dev/null || true
  gone() { ! widget_line; }
  waits gone || fail "the widget's window stayed after its program ended"
  "${as_user[@]}" "${session[@]}" "${gtk_env[@]}" timeout 60 "$widget" >/tmp/widget-again.log 2>&1 &
  pids+=($!)
  waits at_dragged || fail "started again, the widget is not where the drag left it: ${line:-no window}"
  echo "kwin, started again: $line"
  passed="; dragged to $dragged, kept ($kept) and there again after a restart"
fi
if [[ -n $layer_host && $mode == wayland ]]; then
  echo "PASS: a layer surface below the app, on every desktop, out of taskbar and switcher, at its corner, the app keeping the keyboard, its own offered on a click$passed"
elif [[ $mode == wayland ]]; then
  echo "PASS: an ordinary window that the window rule keeps below the app, on every desktop, out of taskbar and switcher, at its place, the app keeping the keyboard$passed"
else
  echo "PASS: through XWayland, below the app, on every desktop, out of taskbar and switcher, at its corner, the app keeping the keyboard$passed"
fi
