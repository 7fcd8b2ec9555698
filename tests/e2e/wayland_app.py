#!/usr/bin/python3
"""A stand-in app for end-to-end tests on a Wayland compositor: GTK 3 windows (Wayland
backend) with the given titles. Prints "ready <pid>" once they are shown, then one line per
key pressed in any of them: "key <key name> <modifier state>".

Usage: wayland_app.py <title>..."""

import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    def pressed(window, event):
        print(f"key {Gdk.keyval_name(event.keyval)} {int(event.state)}", flush=True)
        return True

    for title in sys.argv[1:]:
        window = Gtk.Window(title=title)
        window.set_default_size(320, 200)
        window.connect("key-press-event", pressed)
        window.connect("destroy", Gtk.main_quit)
        window.show_all()
    GLib.idle_add(lambda: print(f"ready {os.getpid()}", flush=True) and False)
    Gtk.main()


if __name__ == "__main__":
    main()
