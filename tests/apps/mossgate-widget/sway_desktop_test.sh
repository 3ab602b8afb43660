#!/bin/bash
# mossgate-widget under sway, headless (WLR_BACKENDS=headless), run as an
# unprivileged user with a runtime folder of its own in a private /tmp, every
# step bounded by a timeout. sway's debug log says what each layer surface
# asked for; swaymsg gives the windows and workspaces; grim the pixels.
#
# Built with the layer-shell host, the widget must be a layer surface on the
# bottom layer in the widget's own namespace, at the top-right corner inside
# 24-pixel margins, hidden by a tiled window over it and shown again on an
# empty workspace; started after that window, it must leave it the keyboard,
# its layer surface asking for none as it appears. Built without it (Debian 12), with no X display to go to,
# it must be what the README promises there: an ordinary window; with
# XWayland's display beside (the "xwayland" run), an X11 window, whose place
# a drag keeps under sway's name for the output, not XWayland's.
#   usage: sway_desktop_test.sh WIDGET [xwayland]   (as root; enters a mount namespace)
set -euo pipefail
widget=$(realpath "$1")
mode=${2:-wayland}

if [[ -z ${MOSSGATE_SWAY_TEST_NAMESPACE:-} ]]; then
  exec env MOSSGATE_SWAY_TEST_NAMESPACE=1 MOSSGATE_SWAY_LOG="${MOSSGATE_SWAY_LOG:-}" \
    MOSSGATE_SWAY_POINTER="${MOSSGATE_SWAY_POINTER:-}" unshare --mount --propagation private "$0" "$@"
fi
# MOSSGATE_SWAY_LOG=DIR keeps sway's and the widget's logs for a look.
keep_logs=${MOSSGATE_SWAY_LOG:-}
source "$(dirname "$0")/desktop_session.sh"

log=/tmp/sway.log
chown -R "$user" "$home" "$run"
xwayland=disable
[[ $mode == xwayland ]] && xwayland=force
cat >"$home/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x720 position 0 0 background #3366aa solid_color
xwayland $xwayland
default_border none
CONF

# A command, not a function, so that "${as_user[@]}" ... & gives the
# program's own process id to end.
as_user=(setpriv --reuid="$user" --regid=nogroup --clear-groups
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$home/.config"
  WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$run/sway.sock" LANG=C.UTF-8)
as_user() { "${as_user[@]}" "$@"; }
fail() { echo "FAIL: $*" >&2; msg -t get_tree >/tmp/tree.log 2>&1 || true; echo "--- sway's log (layer lines) ---" >&2; grep -i layer "$log" >&2 || true; exit 1; }

"${as_user[@]}" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  timeout 120 sway -d -c "$home/sway.conf" >"$log" 2>&1 &
pids+=($!)

waits test -S "$run/wayland-1" || fail "sway did not start"
waits test -S "$run/sway.sock" || fail "no sway IPC socket"
grep -q 'namespace swaynag' "$log" && fail "sway found errors in its configuration"
msg() { as_user timeout 10 swaymsg "$@"; }
shot() { as_user timeout 10 grim -t ppm -g "$1" - | tail -c 3 | od -An -tx1 | tr -d ' \n'; }

# XWayland's display, as sway gives it to what it starts.
x_display=()
if [[ $mode == xwayland ]]; then
  msg exec "printenv DISPLAY > $home/display" >/dev/null
  waits test -s "$home/display" || fail "sway gave no X display"
  x_display=("DISPLAY=$(cat "$home/display")")
fi

start_widget() {  # [NAME=VALUE]...: the widget, its output in /tmp/widget.log
  "${as_user[@]}" env "${x_display[@]}" ASAN_OPTIONS=detect_leaks=0 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/no-bus "$@" timeout 110 "$widget" >/tmp/widget.log 2>&1 &
  widget_pid=$!
  pids+=("$widget_pid")
}

in_tree() { msg -t get_tree | grep -q "\"app_id\": \"$1\""; }
# The card's pixel 30 in from the top-right corner, inside the 24-pixel margins.
corner="$((1280 - 24 - 30)),$((24 + 30)) 1x1"
pixel() { shot "$corner"; }
pixel_is() { [[ $(pixel) == "$1" ]]; }
pixel_is_none_of() {
  local p
  p=$(pixel)
  for colour; do [[ $p == "$colour" ]] && return 1; done
  return 0
}
background=3366aa tiled=000000

if readelf -d "$widget" | grep -q 'libgtk4-layer-shell'; then
  # The app the user is typing in comes first, tiled over the whole
  # workspace; the widget then starts below it.
  "${as_user[@]}" timeout 110 foot --override=colors.background=$tiled sleep 100 >/dev/null 2>&1 &
  pids+=($!)
  waits in_tree foot || fail "the tiled app never came"
  foot_focused() {  # sway marks the focused window when it is foot's
    msg '[app_id="foot" con_id=__focused__] mark --add focused-foot' >/dev/null 2>&1 || true
    msg -t get_marks | grep -q focused-foot && msg unmark focused-foot >/dev/null
  }
  waits foot_focused || fail "the tiled app never had the keyboard"
  # The widget's own protocol log says what its layer surface asked for.
  start_widget WAYLAND_DEBUG=client
  # sway logs each new layer surface's namespace and layer (1: bottom).
  waits grep -qE 'new layer surface: namespace mossgate-widget layer 1 ' "$log" ||
    fail "no bottom-layer surface in the widget's namespace"
  # What its surface asked for as it first appeared (its first commit with a
  # buffer): no keyboard, which is offered on a click only once it is shown.
  # (libwayland writes an object as interface@id, from 1.22 interface#id.)
  surface=$(grep -m1 -oE 'get_layer_surface\(new id zwlr_layer_surface_v1[@#][0-9]+, wl_surface[@#][0-9]+' /tmp/widget.log) ||
    fail "no layer surface in the widget's protocol log"
  surface=${surface##* }
  offered() { grep -q 'set_keyboard_interactivity(2)' /tmp/widget.log; }
  waits offered || fail "the widget never offered its keyboard on a click"
  keyboard="" attached=""
  while read -r request; do
    case $request in
      *set_keyboard_interactivity*) keyboard=${request##*set_keyboard_interactivity(} keyboard=${keyboard%%)*} ;;
      *"$surface.attach("*) attached=1 ;;
      *"$surface.commit("*) [[ -n $attached ]] && break ;;
    esac
  done < <(grep -E "set_keyboard_interactivity|$surface\.(attach|commit)\(" /tmp/widget.log)
  [[ $keyboard == 0 ]] || fail "the layer surface appeared asking for the keyboard (interactivity ${keyboard:-never set})"
  foot_focused || fail "the widget took the keyboard from the tiled app as it started"
  waits pixel_is "$tiled" || fail "the widget is above a tiled window: $(pixel)"
  msg workspace 2 >/dev/null
  waits pixel_is_none_of "$background" "$tiled" || fail "gone on workspace 2: $(pixel)"
  # The margins are kept clear: the background shows right of and above the card.
  for margin in "$((1280 - 12)),$((24 + 30)) 1x1" "$((1280 - 24 - 30)),12 1x1"; do
    [[ $(shot "$margin") == "$background" ]] || fail "the card is not inside its margins at $margin: $(shot "$margin")"
  done
  in_tree mossgate-widget && fail "the widget is a window in the tree"
  # GTK is told not to load GL in the form its version reads (GTK 4.16
  # moved it from GDK_DEBUG to GDK_DISABLE); a form it does not read, it
  # names on standard error.
  grep -i 'unrecognized' /tmp/widget.log && fail "GTK refused a setting the widget made"
  passed="a layer surface on the bottom layer, at its corner, below a tiled window, on every workspace, GTK taking every setting"
  passed+="; started after the tiled app, it asked for no keyboard as it appeared and the app kept it"

  # A drag of the header in two steps, by a virtual pointer (a headless
  # seat has none; MOSSGATE_SWAY_POINTER names the program that makes one):
  # let go, the surface moves by the whole drag (its margins) and keeps the
  # place under the output's name, where it starts again.
  if [[ -n ${MOSSGATE_SWAY_POINTER:-} ]]; then
    start_pointer timeout 110 "$MOSSGATE_SWAY_POINTER"
    waits grep -q ready /tmp/pointer.log || fail "no virtual pointer: $(cat /tmp/pointer.log)"
    msg workspace 3 >/dev/null
    msg seat seat0 cursor set $((1280 - 24 - 60)) $((24 + 12)) >/dev/null
    pointer move 0 0
    pointer press
    pointer move -100 50
    pointer move -100 50
    pointer release
    exec 7>&-
    settings=$home/.config/mossgate/widget.conf
    dragged=$((1280 - 24 - 200 - 170)),$((24 + 100))
    kept() { grep -qx "HEADLESS-1=$dragged" "$settings" 2>/dev/null; }
    waits kept || fail "the drag kept no place $dragged under HEADLESS-1: $(cat "$settings" 2>&1)"
    moved="$((1280 - 224 - 30)),$((124 + 30)) 1x1"
    [[ $(shot "$moved") != "$background" ]] || fail "nothing where the drag took the card"
    pixel_is "$background" || fail "the card is still at its corner after the drag: $(pixel)"
    kill "$widget_pid"
    wait "$widget_pid" 2>/dev/null || true
    gone() { [[ $(shot "$moved") == "$background" ]]; }
    waits gone || fail "the card stayed after its program ended"
    "${as_user[@]}" ASAN_OPTIONS=detect_leaks=0 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none \
      DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/no-bus timeout 60 "$widget" >/tmp/widget-again.log 2>&1 &
    pids+=($!)
    back() { [[ $(shot "$moved") != "$background" ]]; }
    waits back || fail "started again, the card is not where the drag left it"
    pixel_is "$background" || fail "started again, the card is at its corner: $(pixel)"
    passed+="; dragged to $dragged by its margins, kept under HEADLESS-1 and there again after a restart"
  fi
  echo "PASS: $passed"
elif [[ $mode == xwayland ]]; then
  start_widget
  xwayland_window() { msg -t get_tree | grep -q '"shell": "xwayland"'; }
  waits xwayland_window || fail "the widget did not go through XWayland"
  window=$(as_user "${x_display[@]}" timeout 10 xdotool search --onlyvisible --name '^Reclaimable Space$' | head -n1)
  [[ -n $window ]] || fail "no X window for the widget"
  eval "$(as_user "${x_display[@]}" xdotool getwindowgeometry --shell "$window")"
  as_user "${x_display[@]}" sh -c "xdotool mousemove $((X + 60)) $((Y + 20)) mousedown 1 \
    sleep 0.1 mousemove $((X + 20)) $((Y + 60)) sleep 0.1 mousemove $((X - 40)) $((Y + 80)) sleep 0.1 mouseup 1"
  settings=$home/.config/mossgate/widget.conf
  kept() { grep -q '^HEADLESS-1=' "$settings" 2>/dev/null; }
  waits kept || fail "the drag kept no place under HEADLESS-1: $(cat "$settings" 2>&1)"
  grep -q '^XWAYLAND' "$settings" && fail "a place kept under XWayland's name: $(cat "$settings")"
  echo "PASS: through XWayland, the place kept under the output's own name"
else
  start_widget
  waits in_tree mossgate-widget || fail "no widget window"
  echo "PASS: without the layer-shell host, an ordinary window"
fi
