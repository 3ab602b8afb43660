// GNOME Shell 43 and 44: an extension is a script of the legacy imports.
'use strict';
const {GLib, Gio, Meta} = imports.gi;

function newWaylandClient(launcher) {
  return Meta.WaylandClient.new(launcher);
}

