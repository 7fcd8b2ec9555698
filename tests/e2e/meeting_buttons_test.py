#!/usr/bin/python3
"""The meeting app's buttons read from a real browser: Debian's chromium on Xvfb (with openbox)
and the accessibility bus on, showing a local page whose toolbar has the meeting app's button
ids and labels, started from the meeting app's desktop entry. Nothing listens on 127.0.0.1:8124,
so the real agent works the page through AT-SPI: it reads the microphone, camera and hand
states from the labels as they change, sends a reaction through the React menu (the page
records each press), presses a reaction button that is showing, sends a mute tap as keys to
the browser's window, and lists the page's buttons with the setup aid from its terminal menu.

Usage: meeting_buttons_test.py <panelwick binary> <source dir>"""

import http.server
import json
import os
import pty
import re
import socket
import subprocess
import sys
import threading
import time

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (Dashboard, agent_files, check, desktop_entry, private_bus, run, start, stop_cleanly,  # noqa: E402
                     user_env, user_folders, wait_for, x_session)

FIXTURES = os.path.join(os.path.dirname(os.path.realpath(__file__)), "meeting_buttons", "fixtures")


class Page:
    """The page's server on a loopback port: the toolbar, what its buttons show (GET /show,
    which the page polls) and every press it reports (POST /pressed)."""

    def __init__(self):
        self.shown = {}
        self.pressed = []
        page = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/toolbar.html":
                    with open(os.path.join(FIXTURES, "toolbar.html"), "rb") as f:
                        self.answer(f.read(), "text/html; charset=utf-8")
                elif self.path == "/show":
                    self.answer(json.dumps(page.shown).encode(), "application/json")
                else:
                    self.send_error(404)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
                if self.path == "/pressed":
                    page.pressed.append(body)
                self.answer(b"", "text/plain")

            def answer(self, body, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def show(self, button, label, pressed):
        self.shown[button] = [label, pressed]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Terminal:
    """The agent's terminal: everything it prints is kept, keys are typed into it."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.text = ""
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.text += chunk.decode(errors="replace")

    def type(self, keys):
        os.write(self.master, keys.encode())


def accessibility_bus(env):
    """The AT-SPI bus and registry on the session bus, switched on."""
    # They read their settings' schemas from the system's data folders, which the agent must not see.
    env = dict(env)
    env.pop("XDG_DATA_DIRS")
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bus = ["busctl", "--address=" + env["DBUS_SESSION_BUS_ADDRESS"]]
    up = wait_for(lambda: subprocess.run(bus + ["status", "org.a11y.Bus"], capture_output=True).returncode == 0, 10)
    start(["/usr/libexec/at-spi2-registryd"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    on = subprocess.run(bus + ["set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", "b",
                               "true"], capture_output=True).returncode == 0
    return up and on


def port_free(port):
    probe = socket.socket()
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def main(work):
    if not port_free(8124):
        check(False, "127.0.0.1:8124 is free, so the agent falls back to the buttons")
        return
    home, data, applications, runtime = user_folders(work)
    env = dict(user_env(work, home, data, runtime), GSETTINGS_BACKEND="memory", TERM="xterm")
    # Leaks inside the desktop's libraries are not ours; the sanitizer build reads these.
    suppressions = "suppressions=" + os.path.join(SRC, "tests/e2e/desktop-libraries.lsan")
    env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), suppressions]))

    env["DISPLAY"] = x_session(env)
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    check(accessibility_bus(env), "the accessibility bus runs and is switched on")

    page = Page()
    try:
        browse(work, env, applications, page)
    finally:
        page.close()


def browse(work, env, applications, page):
    # The browser as the meeting app: launched from its desktop entry, its window classed as the
    # app's (Chromium rewrites its process's environment, so the window is what names it), its
    # page on a closed network.
    entry = desktop_entry(applications, "teams", "Microsoft Teams")
    browser = ["/usr/bin/chromium", "--force-renderer-accessibility", "--user-data-dir=" + os.path.join(work, "chromium"),
               "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
               "--password-store=basic", "--use-mock-keychain", "--window-size=1000,700", "--class=teams",
               "--proxy-server=127.0.0.1:9", f"--proxy-bypass-list=127.0.0.1:{page.port}",
               f"--app=http://127.0.0.1:{page.port}/toolbar.html"]
    if os.geteuid() == 0:
        browser.insert(1, "--no-sandbox")
    browser_env = dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry)
    start(["/bin/sh", "-c", 'export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec "$@"', "sh", *browser], browser_env,
          stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "chromium.log"), "w"))

    terminal = Terminal()
    config, dashboard, local_port = agent_files(work, "next_meeting: false\nmeeting: {app: teams}\n")
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
    # The listing is opened with the default app for it: none here, and no browser either.
    agent = start([BIN, "--config", config, "--dashboard", dashboard], dict(env, BROWSER="/bin/true"), cwd=work,
                  stdin=terminal.slave,
                  stdout=terminal.slave, stderr=open(os.path.join(work, "stderr"), "w"))

    def agent_log():
        try:
            with open(os.path.join(logs, "agent.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    origin = f"http://127.0.0.1:{local_port}"
    d = None
    for _ in range(200):
        try:
            d = Dashboard(origin.replace("http", "ws") + "/ws", origin)
            break
        except OSError:
            time.sleep(0.05)
    check(d is not None, "a dashboard connects")
    if d is None:
        return

    def meeting(want, timeout=20):
        state = d.until_state(lambda s: all((s.get("meeting") or {}).get(k) == v for k, v in want.items()), timeout)
        return (state or d.state or {}).get("meeting")

    def tap(command):
        d.send({"type": "action", "id": "meeting." + command})

    def outcome(command, timeout=5):
        pattern = re.compile(r"local  action meeting\." + command + r"  (.*)$")

        def found():
            try:
                with open(os.path.join(logs, "actions.log"), errors="replace") as f:
                    lines = [pattern.search(line.rstrip("\n")) for line in f]
            except FileNotFoundError:
                return None
            hits = [m.group(1) for m in lines if m]
            return hits[-1] if hits else None
        return wait_for(found, timeout)

    # The toolbar as the page first shows it: not muted, camera on, hand down.
    seen = meeting({"known": True, "inMeeting": True, "live": False, "muted": False, "camera": True, "hand": False})
    check(seen is not None and seen.get("known") and seen.get("camera") and not seen.get("muted"),
          f"the buttons are read from the browser's page: not muted, camera on, hand down ({seen})")
    check("Teams: reading mute and camera state from its buttons" in agent_log(), "the agent notes the reading")
    check(seen is not None and seen.get("reactions") is True, "reactions are offered")

    # The page changes its labels and pressed states, as the meeting app does.
    page.show("microphone-button", "Unmute (Ctrl+Shift+M)", True)
    page.show("video-button", "Turn camera on (Ctrl+Shift+O)", False)
    seen = meeting({"muted": True, "camera": False}, 10)
    check(seen is not None and seen.get("muted") and not seen.get("camera"),
          f"a muted microphone and the camera off are read as they change ({seen})")
    page.show("raisehands-button", "Lower your hand (Ctrl+Shift+K)", True)
    seen = meeting({"hand": True}, 10)
    check(seen is not None and seen.get("hand") and seen.get("muted"), f"the raised hand is read ({seen})")

    # A reaction: no like button shows, so the React menu is pressed and then the like button.
    tap("react_like")
    check(outcome("react_like") == "ok (Teams buttons, via reaction-menu-button)",
          f"a reaction goes through the React menu ({outcome('react_like')})")
    check(wait_for(lambda: page.pressed[-2:] == ["reaction-menu-button", "like-button"], 5),
          f"the page records the menu and the like button pressed ({page.pressed})")
    # Now the reactions show: the heart button is pressed directly.
    tap("react_love")
    check(outcome("react_love") == "ok (Teams button)", f"a showing reaction button is pressed ({outcome('react_love')})")
    check(wait_for(lambda: page.pressed[-1:] == ["heart-button"], 5), f"the page records it ({page.pressed})")

    # A mute tap goes to the browser's window as the meeting app's shortcut.
    tap("mute")
    check(outcome("mute") == "ok (shortcut)", f"a mute tap is sent as keys ({outcome('mute')})")
    check(wait_for(lambda: "keys Ctrl+Shift+M" in page.pressed, 5), f"the page gets Ctrl+Shift+M ({page.pressed})")

    # The setup aid, from the agent's terminal menu.
    check(wait_for(lambda: "Quillaby" in terminal.text, 10), "the agent shows its status line in the terminal")
    terminal.type("\r")
    row = wait_for(lambda: re.search(r"(\d+)\) List Teams' named buttons to a file \(setup aid\)", terminal.text), 10)
    check(row is not None, "the terminal menu offers the setup aid")
    listing = os.path.join(logs, "teams-buttons.txt")
    if row:
        terminal.type(row.group(1) + "\r")
    text = wait_for(lambda: os.path.exists(listing) and open(listing, errors="replace").read(), 10) or ""
    named = [line for line in text.splitlines()[1:] if line.count(" | ") == 3]
    want = ["toggle button | Unmute (Ctrl+Shift+M) |  | microphone-button",
            "toggle button | Turn camera on (Ctrl+Shift+O) |  | video-button",
            "toggle button | Lower your hand (Ctrl+Shift+K) |  | raisehands-button",
            "push button | React |  | reaction-menu-button",
            "push button | Leave (Ctrl+Shift+H) |  | hangup-button",
            "push button | Like |  | like-button",
            "push button | Love |  | heart-button",
            "push button | Applause |  | applause-button",
            "push button | Laugh |  | laugh-button",
            "push button | Surprised |  | surprised-button"]
    check(named == want, f"the setup aid lists the page's named buttons in order ({named})")
    head = text.splitlines()[0] if text else ""
    check(re.fullmatch(r"Teams named buttons: 10 found in \d+ elements\. Columns: kind \| name \| description \| "
                       r"identifier", head) is not None, f"with its count ({head})")
    ids = text.split("no names: this part is safe to share ----\n\n")[-1].splitlines()
    check("toggle button | microphone-button" in ids and "push button | surprised-button" in ids
          and not any("Unmute" in line for line in ids), "and the identifiers without names")
    check(page.pressed.count("like-button") == 1 and page.pressed.count("heart-button") == 1,
          f"listing presses nothing ({page.pressed})")

    d.ws.close()
    stop_cleanly(agent)


if __name__ == "__main__":
    run(main, "panelwick-meeting-buttons-e2e-")
