// GNOME Shell 45 and later: an extension is a module.
import GLib from 'gi://GLib';
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// From GNOME 44 a Wayland client belongs to the compositor's context.
function newWaylandClient(launcher) {
  return Meta.WaylandClient.new(global.context, launcher);
}

