// Test only: what GNOME Shell knows of its windows, over the session bus
// (app.Mossgate.Probe), and what the shell does with a press on a window.
// Wrapped like the widget's extension by a prologue giving GLib, Gio, Meta,
// Shell and Main, and the form's entry points.

const kProbeInterface = `<node><interface name="app.Mossgate.Probe">
  <method name="State"><arg type="s" direction="out"/></method>
  <method name="Press"><arg type="s" direction="in"/></method>
  <method name="LastWorkspace"/>
</interface></node>`;

class Probe {
  constructor() {
    this._object = Gio.DBusExportedObject.wrapJSObject(kProbeInterface, this);
    this._object.export(Gio.DBus.session, '/app/Mossgate/Probe');
    this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'app.Mossgate.Probe',
      Gio.BusNameOwnerFlags.NONE, null, null);
    // The shell starts in the Overview; the test looks at the desktop.
    if (Main.layoutManager._startingUp)
      Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
      Main.overview.hide();
  }

  stop() {
    Gio.bus_unown_name(this._name);
    this._object.unexport();
  }

  // One line a window, bottom to top, "key=value" words and the title
  // last; then the work area. Lines are parted by ";".
  State() {
    const focus = global.display.get_focus_window();
    const workspace = global.workspace_manager.get_active_workspace();
    const tabList = global.display.get_tab_list(Meta.TabList.NORMAL, null);
    const appWindows = Shell.AppSystem.get_default().get_running().flatMap(app => app.get_windows());
    const lines = global.get_window_actors().map(actor => actor.get_meta_window()).map((window, stacking) => {
      const frame = window.get_frame_rect();
      const facts = {
        stacking, id: window.get_id(), wayland: window.get_client_type() === Meta.WindowClientType.WAYLAND,
        skipTaskbar: window.is_skip_taskbar(), onAllWorkspaces: window.is_on_all_workspaces(),
        onActiveWorkspace: window.located_on_workspace(workspace), inTabList: tabList.includes(window),
        inDash: appWindows.includes(window), focused: window === focus,
        x: frame.x, y: frame.y, width: frame.width, height: frame.height,
      };
      return `window ${Object.entries(facts).map(([key, value]) => `${key}=${value}`).join(' ')} title=${window.get_title()}`;
    });
    const area = workspace.get_work_area_for_monitor(global.display.get_primary_monitor());
    lines.push(`workarea x=${area.x} y=${area.y} width=${area.width} height=${area.height}`);
    const [pointerX, pointerY] = global.get_pointer();
    lines.push(`shell overview=${Main.overview.visible} workspace=${workspace.index()} pointer=${pointerX},${pointerY}`);
    return lines.join(';');
  }

  // What mutter does with a press on a window: focus it and raise it.
  // (Pointer buttons from a virtual input device reach no client in a
  // headless shell.)
  Press(title) {
    const time = global.display.get_current_time_roundtrip();
    for (const actor of global.get_window_actors()) {
      const window = actor.get_meta_window();
      if (window.get_title() !== title) continue;
      window.focus(time);
      window.raise();
    }
  }

  LastWorkspace() {
    const manager = global.workspace_manager;
    const time = global.display.get_current_time_roundtrip();
    if (manager.n_workspaces < 2) manager.append_new_workspace(false, time);
    manager.get_workspace_by_index(manager.n_workspaces - 1).activate(time);
  }
}
