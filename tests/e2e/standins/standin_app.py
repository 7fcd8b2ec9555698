#!/usr/bin/python3
"""A stand-in app for end-to-end tests: X11 windows with the given titles, named as real apps
name theirs (WM_NAME, _NET_WM_NAME, WM_CLASS, _NET_WM_PID). Prints "ready" and the window ids.

Usage: standin_app.py <class instance> <class> <title>..."""

import os
import sys

from Xlib import X, Xatom, display


def main():
    instance, klass, titles = sys.argv[1], sys.argv[2], sys.argv[3:]
    d = display.Display()
    screen = d.screen()
    net_name = d.intern_atom("_NET_WM_NAME")
    utf8 = d.intern_atom("UTF8_STRING")
    pid = d.intern_atom("_NET_WM_PID")
    windows = []
    for title in titles:
        w = screen.root.create_window(10 * len(windows), 10 * len(windows), 320, 200, 0, screen.root_depth,
                                      X.InputOutput, X.CopyFromParent, background_pixel=screen.white_pixel,
                                      event_mask=X.KeyPressMask | X.StructureNotifyMask)
        w.set_wm_name(title)
        w.change_property(net_name, utf8, 8, title.encode())
        w.set_wm_class(instance, klass)
        w.change_property(pid, Xatom.CARDINAL, 32, [os.getpid()])
        w.map()
        windows.append(w)
    d.flush()
    print("ready " + " ".join(str(w.id) for w in windows), flush=True)
    while True:
        event = d.next_event()
        if event.type == X.KeyPress:
            print(f"key {event.detail} {event.state}", flush=True)


if __name__ == "__main__":
    main()
