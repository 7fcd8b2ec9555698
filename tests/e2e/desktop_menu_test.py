#!/usr/bin/python3
"""The installed agent on a desktop, started with no terminal: on a private session bus with a
stand-in tray (a StatusNotifierWatcher that reads the menu as a tray host does) and a stand-in
notification server, and a stand-in opener (xdg-open) on PATH that records what it is asked to
open. Checks: the item is registered; the menu's rows, titles, enabled states, check marks,
submenu and separators, read after AboutToShow; "Open dashboard on this computer" and "About
Quillaby" open the loopback pages; an alert arrives as a notification with its buttons, and
invoking or closing it is answered; the item comes back when the tray restarts; Quit ends the
agent. As root, the agent runs on a trusted network of its own (two network namespaces), and
"Pair a device…" opens the pairing window whose code pairs a device over TLS.

Usage: desktop_menu_test.py <panelwick binary> <source dir>"""

import json
import os
import queue
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.request

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import PY, check, file_lines, free_ports, private_bus, run, start, stop, wait_for  # noqa: E402
import lights_rig  # noqa: E402


class Tray:
    """tray_standins.py, driven line by line; its lines are read on a thread of their own, so
    that none waits unseen in a buffer."""

    def __init__(self, env):
        self.proc = start([PY, os.path.join(SRC, "tests/e2e/standins/tray_standins.py")], env, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()
        if self.line(10) != "ready":
            raise SystemExit("the stand-in tray did not start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def ask(self, command, answer):
        """Sends a command; its answer line's payload (events that come first are kept)."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.line(10)
            if not line:
                raise SystemExit(f"the stand-in tray did not answer {command!r}")
            word, _, rest = line.partition(" ")
            if word == answer:
                return rest
            if word == "error":
                return None
            self.events.append(line)

    def wait_event(self, word, timeout=10):
        """The payload of the next event line beginning with `word`, or None after the timeout."""
        for i, event in enumerate(self.events):
            if event.startswith(word + " "):
                del self.events[i]
                return event.partition(" ")[2]
        end = time.monotonic() + timeout
        while (left := end - time.monotonic()) > 0:
            line = self.line(left)
            if line is None:
                return None
            if line.startswith(word + " "):
                return line.partition(" ")[2]
            self.events.append(line)
        return None

    def layout(self):
        text = self.ask("layout", "layout")
        return json.loads(text) if text else {}

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass
        stop(self.proc)


def labels(rows):
    return [r.get("label", "---") for r in rows]


def find(rows, label):
    return next((r for r in rows if r.get("label") == label), None)


def get(url):
    with urllib.request.urlopen(url, timeout=5) as answer:
        return answer.status, dict(answer.headers), answer.read()


def pair_over_tls(address, port, host, code):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    body = json.dumps({"code": code, "name": "Test phone"})
    head = (f"POST /pair HTTP/1.1\r\nHost: {host}:{port}\r\nOrigin: https://{host}:{port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
    with socket.create_connection((address, port), timeout=5) as raw:
        with context.wrap_socket(raw, server_hostname=host) as tls:
            tls.sendall((head + body).encode())
            answer = b""
            while True:
                part = tls.recv(65536)
                if not part:
                    break
                answer += part
    return answer.decode(errors="replace")


def main(work):
    rig = None
    if os.geteuid() == 0 and shutil.which("ip"):
        try:
            rig = lights_rig.LightsNet(work)
            rig.connect()
        except (lights_rig.Unavailable, subprocess.CalledProcessError) as e:
            print("note: no network namespaces, so no pairing over TLS: " + str(e))
            if rig:
                rig.close()
            rig = None
    else:
        print("note: not root, so no trusted network of its own and no pairing over TLS")
    try:
        desktop(work, rig)
    finally:
        if rig:
            rig.close()


def desktop(work, rig):
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_DATA_DIRS=os.path.join(work, "share"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
    for key in ("XDG_SESSION_ID", "PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(home)
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = rig.bus_b if rig else "unix:path=" + os.path.join(work, "no-system-bus")

    # The desktop's opener, recording what it is asked to open.
    opened = os.path.join(work, "opened")
    tools = os.path.join(work, "bin")
    os.makedirs(tools)
    with open(os.path.join(tools, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >>"{opened}"\n')
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    env["PATH"] = tools + ":" + env["PATH"]

    # An installed copy: the rows of a bundle ("Start at login", "Check for Updates…") show.
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", os.path.dirname(BIN), "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    agent_bin = os.path.join(prefix, "bin/panelwick")

    support = os.path.join(env["XDG_CONFIG_HOME"], "QVX-Panelwick")
    os.makedirs(support, mode=0o700)
    if rig:
        rig.trust(support)
    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    with open(config, "w") as f:
        f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                "updates: false\nsystem: true\nnext_meeting: false\nmedia: {player: spotify}\n")

    tray = Tray(env)
    argv = [agent_bin, "--config", config]
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=open(os.path.join(work, "agent.stderr"), "w"))
    if rig:
        agent = rig.agent(argv, env=env, cwd=work, **quiet)
        lights_rig.enter(rig.ns_b)  # the loopback dashboard and the device listener are there
    else:
        agent = start(argv, env, cwd=work, **quiet)

    registered = tray.wait_event("registered")
    check(registered == f"org.kde.StatusNotifierItem-{agent.pid}-1",
          f"the agent with no terminal registers its status item ({registered})")

    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
    check(wait_for(lambda: any("Paired devices remembered" in l for l in file_lines(os.path.join(logs, "agent.log"))),
                   10), "the agent starts")
    menu = tray.layout()
    rows = menu.get("children", [])
    names = labels(rows)
    check(rows and rows[0].get("label") == "Running" and rows[0].get("enabled") is False,
          f"the first row is the status, disabled ({rows[:1]})")
    for title in ("Open dashboard on this computer", "Show action log", "Open config file", "Start at login",
                  "Reset launcher to the config file", "Settings", "Check for Updates\u2026", "About Quillaby",
                  "Quit Quillaby"):
        row = find(rows, title)
        check(row is not None and row["enabled"], f"the menu has the enabled row {title!r}")
    check(names.index("Open dashboard on this computer") < names.index("Show action log") < names.index("About Quillaby")
          < names.index("Quit Quillaby"), f"the rows are in the menu's order: {names}")
    check(names[1] == "---" and names.count("---") >= 3, "separators part the rows")
    check(any(n.startswith("Devices: ") and not find(rows, n)["enabled"] for n in names),
          "the devices line is there, disabled")
    check(find(rows, "Start at login")["toggle"] == "checkmark" and not find(rows, "Start at login")["checked"],
          "\"Start at login\" is a check mark row, not checked")
    settings = find(rows, "Settings").get("children", [])
    screen = find(settings, "This computer")
    check(screen is not None and screen["toggle"] == "checkmark" and screen["checked"] and screen["enabled"],
          f"the Settings submenu has \"This computer\" checked and enabled ({screen})")
    meeting = find(settings, "Meeting")
    check(meeting is not None and not meeting["enabled"] and not meeting["checked"],
          "a screen that is not configured is disabled without a check mark")
    check(find(settings, "Screens") is not None and not find(settings, "Screens")["enabled"],
          "the submenu's headings are disabled")
    check(not any("Mac" in n for n in names + labels(settings)), "no row names a Mac")

    # Switching a screen off shows at the next opening.
    tray.ask("click Now playing", "clicked")
    check(wait_for(lambda: not find(find(tray.layout()["children"], "Settings")["children"], "Now playing")["checked"],
                   5), "choosing \"Now playing\" takes its check mark away at the next opening")

    dashboard = f"http://127.0.0.1:{local_port}/"
    tray.ask("click Open dashboard on this computer", "clicked")
    check(wait_for(lambda: dashboard in file_lines(opened), 5),
          f"\"Open dashboard on this computer\" opens {dashboard} through the opener ({file_lines(opened)})")

    tray.ask("click About Quillaby", "clicked")
    check(wait_for(lambda: dashboard + "about" in file_lines(opened), 5), "\"About Quillaby\" opens the About page")
    status, headers, body = get(dashboard + "about")
    check(status == 200 and b"/window.js" in body and "default-src 'self'" in headers.get("Content-Security-Policy", ""),
          "the About page is served with the strict policy")
    about = json.loads(get(dashboard + "about.json")[2])
    check(about.get("open") and about.get("version") == "0.1.0"
          and f"Dashboard on this computer: http://127.0.0.1:{local_port}/" in about.get("credits", []),
          f"the About page shows the version and the report ({about})")

    # An alert: a notification with its buttons; the answer comes back.
    tray.ask("click Check for Updates\u2026", "clicked")
    note = tray.wait_event("notify")
    shown = json.loads(note) if note else {}
    check(shown.get("app") == "Quillaby" and shown.get("summary") == "Could not check for updates"
          and shown.get("actions") == ["0", "OK"], f"the update alert is a notification with its button ({shown})")
    if shown:
        tray.ask(f"invoke {shown['id']} 0", "invoked")
    tray.ask("click Check for Updates\u2026", "clicked")
    note = tray.wait_event("notify")
    if note:
        tray.ask(f"close {json.loads(note)['id']}", "closed")
    check(agent.poll() is None and find(tray.layout().get("children", []), "Quit Quillaby") is not None,
          "answered and dismissed alerts leave the agent running")

    if rig:
        pairing(tray, opened, dashboard, device_port, rig)

    # The tray restarts: the item is registered with the new watcher.
    tray.close()
    tray = Tray(env)
    again = tray.wait_event("registered")
    check(again == registered, "the item comes back when the tray's watcher restarts")
    check("Quit Quillaby" in labels(tray.layout().get("children", [])), "the new tray reads the whole menu")

    tray.ask("click Quit Quillaby", "clicked")
    try:
        status = agent.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = "hung"
    check(status == 0, f"\"Quit Quillaby\" ends the agent (status {status})")
    tray.close()


def pairing(tray, opened, dashboard, device_port, rig):
    def pair_row():
        return find(tray.layout().get("children", []), "Pair a device\u2026")
    check(wait_for(pair_row, 20, 0.2), "on the trusted network \"Pair a device…\" is offered")
    devices = next((l for l in labels(tray.layout()["children"]) if l.startswith("Devices: https://")), "")
    host = devices[len("Devices: https://"):].rsplit(":", 1)[0]
    tray.ask("click Pair a device\u2026", "clicked")
    check(wait_for(lambda: dashboard + "pairing" in file_lines(opened), 5), "\"Pair a device…\" opens the pairing window")
    window = json.loads(get(dashboard + "pairing.json")[2])
    code = window.get("code", "").replace(" ", "")
    check(window.get("open") and len(code) == 6 and window.get("qr", {}).get("size", 0) >= 21
          and 100 <= window.get("secondsLeft", 0) <= 120 and window.get("devices") == devices
          and f"Open https://{host}:{device_port}/ and enter this code" in window.get("instructions", ""),
          f"the pairing window shows the code, the square, the time left and the devices line ({window})")
    browser = shutil.which("chromium")
    if browser:
        # The page as a browser shows it, under the served policy: the code and the square.
        dom = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--virtual-time-budget=5000",
                              "--dump-dom", dashboard + "pairing"], capture_output=True, text=True, timeout=60).stdout
        shown = window.get("code", "")
        check(f'<p id="code">{shown}</p>' in dom and '<canvas id="square" width="' in dom
              and '<canvas id="square" width="0"' not in dom and "Expires in " in dom,
              "a browser shows the pairing window with its code, its square and the time left")
    answer = pair_over_tls(f"{rig.net}.2", device_port, host, code)
    check(answer.startswith("HTTP/1.1 200") and "qvx_device=" in answer, f"the code pairs a device over TLS ({answer[:80]!r})")
    closed = wait_for(lambda: json.loads(get(dashboard + "pairing.json")[2]).get("open") is False, 5)
    check(closed, "the pairing window closes when the pairing ends")
    check(wait_for(lambda: any(l.startswith("Revoke Test phone, paired ") for l in labels(tray.layout()["children"])), 5),
          "the menu lists the paired device")


if __name__ == "__main__":
    run(main, "panelwick-desktop-e2e-")
