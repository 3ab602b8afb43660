// The widget's own window made desktop furniture under GNOME Shell, which
// offers Wayland clients no layer shell. The shell starts the widget as a
// client it knows (a Meta.WaylandClient), so that it can tell the widget's
// window from every other and keep it below the others, on every workspace,
// out of the window list, at its place, and without the keyboard when it
// appears. The widget keeps its places per output itself; it tells the shell
// where it wants to stand through its `desktop-place` action's state and
// hears where a drag left it by that action.
//
// The form of the release's shell (imports before GNOME 45, modules after)
// wraps this file: the build puts a prologue giving GLib, Gio and Meta, and
// newWaylandClient(), before it, and the extension's entry points after it.

const kWidgetProgram = '@MOSSGATE_WIDGET_PROGRAM@';
const kApplicationId = 'app.Mossgate.Widget';
const kApplicationPath = '/app/Mossgate/Widget';
const kPlaceAction = 'desktop-place';
// What the widget reads to know that the shell hosts it.
const kHostVariable = 'MOSSGATE_WIDGET_HOST';
// A widget that ends of itself, by its Quit, is not started again; one that
// fails is, after 1, 2, 4 ... 60 seconds, and from 1 again once it has run
// for a minute.
const kFirstRespawnDelay = 1;
const kLongestRespawnDelay = 60;
const kSteadyRunMicroseconds = 60 * 1000 * 1000;

function clamp(value, low, high) {
  return Math.max(low, Math.min(value, high));
}

class DesktopWidget {
  constructor() {
    this._stopped = false;
    this._process = null;
    this._client = null;
    this._window = null;
    this._windowSignals = [];
    this._shown = false;
    this._wanted = null;
    this._respawnDelay = kFirstRespawnDelay;
    this._respawnSource = 0;
    this._cancellable = new Gio.Cancellable();
    this._displaySignals = [
      global.display.connect('window-created', (display, window) => this._adopt(window)),
      global.display.connect('workareas-changed', () => this._place()),
      // Mutter 48 may restack the raised window after the raise signal.
      global.display.connect('restacked', () => this._keepBelow()),
      // A drag by the user is the compositor's (the widget begins it): where
      // it ends is the widget's new place, which it keeps.
      global.display.connect('grab-op-end', (display, window) => {
        if (window === this._window) this._tellPlace();
      }),
    ];
    this._placeSubscription = Gio.DBus.session.signal_subscribe(kApplicationId, 'org.gtk.Actions', 'Changed',
      kApplicationPath, null, Gio.DBusSignalFlags.NONE, (bus, sender, path, iface, signal, parameters) => {
        const [, , states] = parameters.deepUnpack();
        if (kPlaceAction in states) this._want(states[kPlaceAction]);
      });
    this._spawn();
  }

  stop() {
    this._stopped = true;
    this._cancellable.cancel();
    for (const id of this._displaySignals) global.display.disconnect(id);
    Gio.DBus.session.signal_unsubscribe(this._placeSubscription);
    if (this._respawnSource !== 0) GLib.source_remove(this._respawnSource);
    this._forgetWindow();
    if (this._process !== null) this._process.force_exit();
    this._process = null;
    this._client = null;
  }

  _spawn() {
    const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.NONE});
    // The shell's own choice of backend is not the widget's.
    launcher.unsetenv('GDK_BACKEND');
    let process;
    try {
      if (Meta.is_wayland_compositor()) {
        launcher.setenv(kHostVariable, 'gnome-shell', true);
        this._client = newWaylandClient(launcher);
        process = this._client.spawnv(global.display, [kWidgetProgram]);
      } else {
        // On X11 the widget asks the window manager for all of it itself.
        this._client = null;
        process = launcher.spawnv([kWidgetProgram]);
      }
    } catch (error) {
      logError(error, 'mossgate-widget: cannot start the widget');
      this._respawnLater();
      return;
    }
    this._process = process;
    const startedAt = GLib.get_monotonic_time();
    process.wait_async(null, () => {
      if (this._stopped || process !== this._process) return;
      this._process = null;
      if (process.get_if_exited() && process.get_exit_status() === 0) return;
      if (GLib.get_monotonic_time() - startedAt >= kSteadyRunMicroseconds) this._respawnDelay = kFirstRespawnDelay;
      this._respawnLater();
    });
  }

  _respawnLater() {
    const delay = this._respawnDelay;
    this._respawnDelay = Math.min(delay * 2, kLongestRespawnDelay);
    this._respawnSource = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, delay, () => {
      this._respawnSource = 0;
      this._spawn();
      return GLib.SOURCE_REMOVE;
    });
  }

  // Before the window is first shown: made sticky and kept out of the
  // window list (Alt+Tab, the Dash, the Overview all read it).
  _adopt(window) {
    if (this._client === null || !this._client.owns_window(window)) return;
    // The widget's menu and tooltip are its windows too; only the card is.
    if (window.get_window_type() !== Meta.WindowType.NORMAL) return;
    this._forgetWindow();
    this._window = window;
    const focusedBefore = global.display.get_focus_window();
    this._client.hide_from_window_list(window);
    window.stick();
    this._windowSignals = [
      // A click raises the window it lands on; this one goes back below.
      window.connect('raised', () => window.lower()),
      window.connect('shown', () => this._onShown(window, focusedBefore)),
      window.connect('unmanaged', () => this._forgetWindow()),
    ];
    this._askPlace();
  }

  // Mutter gives a new window the keyboard as it maps it; the window the
  // user was typing in gets it back.
  _onShown(window, focusedBefore) {
    if (this._shown) return;
    this._shown = true;
    if (window.has_focus()) {
      const time = global.display.get_current_time_roundtrip();
      if (focusedBefore !== null && focusedBefore.get_compositor_private() !== null) focusedBefore.focus(time);
      else global.display.unset_input_focus(time);
    }
    window.lower();
    this._place();
  }

  // Under every other ordinary window; lowered only when one is below it, so
  // that the restack this makes ends here.
  _keepBelow() {
    const window = this._window;
    if (window === null || !this._shown) return;
    for (const actor of global.get_window_actors()) {
      const other = actor.get_meta_window();
      if (other === window) return;
      if (other.get_window_type() === Meta.WindowType.NORMAL && !other.is_above()) break;
    }
    window.lower();
  }

  _forgetWindow() {
    if (this._window !== null) for (const id of this._windowSignals) this._window.disconnect(id);
    this._windowSignals = [];
    this._window = null;
    this._shown = false;
  }

  _askPlace() {
    Gio.DBus.session.call(kApplicationId, kApplicationPath, 'org.gtk.Actions', 'Describe',
      new GLib.Variant('(s)', [kPlaceAction]), new GLib.VariantType('((bgav))'), Gio.DBusCallFlags.NONE, -1,
      this._cancellable, (bus, result) => {
        try {
          const [[, , state]] = bus.call_finish(result).deepUnpack();
          if (state.length === 1) this._want(state[0]);
        } catch (error) {
          if (!error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED)) logError(error, 'mossgate-widget: no place');
        }
      });
  }

  _want(place) {
    this._wanted = place.deepUnpack();
    this._place();
  }

  // At the widget's place, kept whole inside the work area of the monitor
  // the place is on (GNOME's top bar is outside it).
  _place() {
    const window = this._window;
    if (window === null || !this._shown || this._wanted === null) return;
    const [x, y] = this._wanted;
    let monitor = window.get_monitor();
    for (let i = 0; i < global.display.get_n_monitors(); ++i) {
      const geometry = global.display.get_monitor_geometry(i);
      if (x >= geometry.x && x < geometry.x + geometry.width && y >= geometry.y && y < geometry.y + geometry.height)
        monitor = i;
    }
    const area = window.get_work_area_for_monitor(monitor);
    const frame = window.get_frame_rect();
    // The top-left corner wins where the window is larger than the area.
    const left = clamp(x, area.x, area.x + area.width - frame.width);
    const top = clamp(y, area.y, area.y + area.height - frame.height);
    if (left !== frame.x || top !== frame.y) window.move_frame(true, left, top);
  }

  _tellPlace() {
    const frame = this._window.get_frame_rect();
    Gio.DBus.session.call(kApplicationId, kApplicationPath, 'org.gtk.Actions', 'Activate',
      new GLib.Variant('(sava{sv})', [kPlaceAction, [new GLib.Variant('(ii)', [frame.x, frame.y])], {}]),
      null, Gio.DBusCallFlags.NONE, -1, this._cancellable, null);
  }
}
