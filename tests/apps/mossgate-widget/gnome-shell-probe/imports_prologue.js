'use strict';
const {GLib, Gio, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

