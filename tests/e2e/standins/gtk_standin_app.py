#!/usr/bin/python3
"""A stand-in app for Wayland sessions: GTK 3 windows with the given titles under the given
app id, as a real GTK app shows them. Prints "ready <pid>" once every window is mapped, then
"key <keyval name> <ctrl> <shift> <alt>" for each key pressed in any of its windows. The app
id is also the program's name, which GTK gives the compositor as the window's app id where
the app is not registered on a session bus; one without a dot, which GApplication refuses,
is that name alone.

Usage: gtk_standin_app.py <app id> <title>..."""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def main():
    app_id, titles = sys.argv[1], sys.argv[2:]
    GLib.set_prgname(app_id)
    app = Gtk.Application(application_id=app_id if "." in app_id else None, flags=Gio.ApplicationFlags.NON_UNIQUE)
    mapped = []

    def key(widget, event):
        state = event.state
        print(f"key {Gdk.keyval_name(event.keyval)} {int(bool(state & Gdk.ModifierType.CONTROL_MASK))} "
              f"{int(bool(state & Gdk.ModifierType.SHIFT_MASK))} {int(bool(state & Gdk.ModifierType.MOD1_MASK))}",
              flush=True)
        return False

    def shown(window, event):
        mapped.append(window)
        if len(mapped) == len(titles):
            print(f"ready {os.getpid()}", flush=True)
        return False

    def activate(app):
        for title in titles:
            window = Gtk.ApplicationWindow(application=app, title=title)
            window.set_default_size(320, 200)
            window.connect("key-press-event", key)
            window.connect("map-event", shown)
            window.show_all()

    app.connect("activate", activate)
    # The test ends it with SIGTERM; GLib turns that into a clean quit.
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: app.quit() or False)
    app.run([])


if __name__ == "__main__":
    main()
