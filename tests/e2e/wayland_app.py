#!/usr/bin/python3
"""A stand-in app on a Wayland compositor: GTK 3 windows with the given titles under the given
app id. Prints "ready" once each window is mapped, then "key <name> <state>" for every key
pressed in one of them.

Usage: wayland_app.py <app id> <title>..."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    app_id, titles = sys.argv[1], sys.argv[2:]
    # GTK names its Wayland windows' app id after the program.
    GLib.set_prgname(app_id)
    Gdk.set_allowed_backends("wayland")
    Gtk.init([])
    mapped = []

    def on_map(window, event):
        mapped.append(window)
        if len(mapped) == len(titles):
            print("ready", flush=True)
        return False

    def on_key(window, event):
        print(f"key {Gdk.keyval_name(event.keyval)} {int(event.state)}", flush=True)
        return True

    windows = []
    for title in titles:
        w = Gtk.Window(title=title)
        w.set_default_size(320, 200)
        w.connect("map-event", on_map)
        w.connect("key-press-event", on_key)
        w.connect("destroy", Gtk.main_quit)
        w.show_all()
        windows.append(w)
    Gtk.main()


if __name__ == "__main__":
    main()
