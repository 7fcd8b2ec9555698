// Quillaby in GNOME Shell 43 and 44: the window list, activation, minimising, workspaces and
// keys for the agent, and its status menu as a panel indicator, on the shell's own bus connection.
'use strict';

const { Clutter, Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;

