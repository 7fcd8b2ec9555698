// Quillaby's window access in GNOME Shell 43 and 44: the window list, activation, minimising,
// workspaces and keys for the agent, exported on the shell's own bus connection.
'use strict';

const { Clutter, Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;

