#!/usr/bin/python3
"""The real agent in a GNOME Wayland session: gnome-shell headless on private session and
system buses. The first run puts the agent's shell extension in place and enables it, and the
agent says what to do while the shell ignores it; the shell then restarts, as a login would,
and the agent, still running, sees the extension. Over a real WebSocket it lists the GTK
stand-in apps' windows, raises one, hides an app, moves to the next workspace and sends a new
item's Ctrl+N, each read back from the shell or the stand-in app.

Usage: gnome_test.py <panelwick binary> <source dir>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import dbus

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (Dashboard, app, check, desktop_entry, failures, free_ports, log_lines,  # noqa: E402
                     private_bus, start, stop, stop_all, stop_cleanly, wait_for)
HERE = os.path.join(SRC, "tests/e2e")
PY = "/usr/bin/python3"
UUID = "windows@panelwick.pellamor.com"
NOTE = ("Windows: log out and in to let Quillaby see your windows "
        "(its GNOME Shell extension starts with the next login)")


class Shell:
    """gnome-shell, and what its extension tells about it."""

    def __init__(self, env, work):
        self.env, self.work, self.proc = env, work, None
        self.bus = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])

    def start(self):
        log = open(os.path.join(self.work, "shell.log"), "a")
        self.proc = start(["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800",
                           "--wayland-display", self.env["WAYLAND_DISPLAY"]], self.env,
                          stdout=log, stderr=subprocess.STDOUT)
        return wait_for(lambda: self.bus.name_has_owner("org.gnome.Shell"), 15)

    def stop(self):
        stop(self.proc)
        return wait_for(lambda: not self.bus.name_has_owner("org.gnome.Shell"), 5)

    def listed(self):
        """The extension's own answer, or None while it does not run."""
        try:
            proxy = self.bus.get_object("org.gnome.Shell", "/com/pellamor/Panelwick/Windows")
            return json.loads(str(proxy.List(dbus_interface="com.pellamor.Panelwick.Windows", timeout=2)))
        except dbus.exceptions.DBusException:
            return None

    def window(self, title):
        for w in (self.listed() or {}).get("windows", []):
            if w["title"] == title:
                return w
        return {}


def main(work):
    home = os.path.join(work, "home")
    data = os.path.join(home, ".local/share")
    config_home = os.path.join(home, ".config")
    applications = os.path.join(data, "applications")
    os.makedirs(applications)
    os.makedirs(os.path.join(work, "run"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config_home,
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=data,
               XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland",
               WAYLAND_DISPLAY="wl-panelwick", GDK_BACKEND="wayland", NO_AT_BRIDGE="1",
               # The shell and the agent share one settings file, as they share dconf in a session.
               GSETTINGS_BACKEND="keyfile")
    for name in ("XDG_SESSION_ID", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_DIRS"):
        env.pop(name, None)
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
    env["DBUS_SYSTEM_BUS_ADDRESS"] = private_bus(work, "system", env)
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    shell = Shell(env, work)
    check(shell.start(), "gnome-shell runs headless and owns its name")
    check(shell.listed() is None, "the shell runs no extension of ours yet")

    # The apps are installed before the agent starts: the new-item row is read then.
    writer_entry = desktop_entry(applications, "org.example.Writer", "Writer")
    mail_entry = desktop_entry(applications, "org.example.Mail", "Mail")
    teams_entry = desktop_entry(applications, "teams", "Microsoft Teams")
    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    with open(config, "w") as f:
        f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                "updates: false\nsystem: false\nnext_meeting: false\n"
                "switcher: {windows: true, desktops: true}\nnew_items: true\n")
    dashboard_files = os.path.join(work, "dashboard")
    os.makedirs(dashboard_files)
    for name in ("index.html", "app.js", "style.css"):
        with open(os.path.join(dashboard_files, name), "w") as f:
            f.write("test\n")
    agent = start([BIN, "--config", config, "--dashboard", dashboard_files], env, cwd=work,
                  stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "stderr"), "w"))
    agent_log = lambda: log_lines(os.path.join(logs, "agent.log"))  # noqa: E731
    actions = lambda: log_lines(os.path.join(logs, "actions.log"))  # noqa: E731
    check(wait_for(lambda: any(l.startswith("Paired devices remembered") for l in agent_log()), 10),
          "the agent starts")

    # First run: the extension is put in place and enabled, and the log says what to do.
    check(agent_log().count(NOTE) == 1, f"the agent log says once what to do: {[l for l in agent_log() if 'Windows' in l]}")
    placed = os.path.join(data, "gnome-shell/extensions", UUID)
    shipped = os.path.join(os.path.dirname(BIN), "gnome-shell-extension/legacy")

    def in_place():
        try:
            return all(open(os.path.join(placed, n), "rb").read() == open(os.path.join(shipped, n), "rb").read()
                       for n in ("metadata.json", "extension.js"))
        except FileNotFoundError:
            return False

    def enabled():
        return subprocess.run(["gsettings", "get", "org.gnome.shell", "enabled-extensions"], env=env,
                              capture_output=True, text=True).stdout.strip()
    # The shell answers a moment after it takes its name; the agent asks it again until then.
    check(wait_for(in_place, 10), "the form for GNOME Shell 43 is put in the user's extensions folder")
    check(wait_for(lambda: UUID in enabled(), 5), f"the extension is enabled in the shell's settings: {enabled()}")
    callers = os.path.join(placed, "agent")
    check(open(callers).read() == BIN + "\n", "the extension answers the agent's program alone")
    # The test reads the shell back through the extension too, so it names its own program.
    with open(callers, "a") as f:
        f.write(os.path.realpath(sys.executable) + "\n")
    origin = f"http://127.0.0.1:{local_port}"
    d = Dashboard(origin.replace("http", "ws") + "/ws", origin)
    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: any(l.startswith("local  desktop right  ") and "no Accessibility permission" in l
                               for l in actions()), 5),
          f"until the shell loads it, window control takes the no-permission path: {actions()[-1:]}")

    # A login: the shell starts again and loads the extension; the agent keeps running.
    check(shell.stop(), "the shell stops")
    check(shell.start(), "the shell starts again")
    check(wait_for(lambda: shell.listed() is not None, 10), "the restarted shell runs the extension")
    other = subprocess.run(["busctl", "--user", "call", "org.gnome.Shell", "/com/pellamor/Panelwick/Windows",
                            "com.pellamor.Panelwick.Windows", "List"], env=env, capture_output=True, text=True)
    check(other.returncode != 0 and "access denied" in other.stderr.lower(),
          f"a program the agent did not name is refused: {other.stderr.strip()}")

    procs = {}

    def launch(entry, app_id, *titles):
        proc = start([PY, os.path.join(HERE, "gtk_standin_app.py"), app_id, *titles],
                     dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry), stdout=subprocess.PIPE, text=True)
        words = proc.stdout.readline().split()
        if not words or words[0] != "ready":
            raise SystemExit("a stand-in app did not start")
        procs[entry] = proc
        return proc

    launch(teams_entry, "com.example.Teams", "Chat")
    launch(writer_entry, "org.example.Writer", "Draft one", "Draft two")
    launch(mail_entry, "org.example.Mail", "Inbox")
    check(wait_for(lambda: len((shell.listed() or {}).get("windows", [])) == 4, 5), "the shell has the four windows")

    state = d.until_state(lambda s: [a.get("name") for a in s.get("apps", [])] == ["Microsoft Teams", "Writer", "Mail"], 10)
    check(state is not None, f"the switcher lists the apps by name: {d.state and d.state.get('apps')}")

    d.send({"type": "app", "verb": "windows", "bundleID": "org.example.Writer"})
    listed = d.reply("windows", 5)
    titles = [w.get("title") for w in (listed or {}).get("windows", [])]
    check(titles == ["Draft one", "Draft two"], f"Writer's window list carries its titles: {titles}")
    ids = [w.get("id", "") for w in (listed or {}).get("windows", [])]

    if ids:
        d.send({"type": "window", "id": ids[0]})
        draft_one = shell.window("Draft one").get("id")
        check(wait_for(lambda: (shell.listed() or {}).get("focus") == draft_one, 5),
              "raising a window makes it the focused one in the shell")
        check(d.until_state(lambda s: app(s, "org.example.Writer").get("frontmost") is True, 5) is not None,
              "the switcher follows: Writer is frontmost")

    d.send({"type": "desktops"})
    desktops = d.reply("desktops", 5)
    pairs = sorted((w.get("app"), w.get("title")) for w in (desktops or {}).get("windows", []))
    check(pairs == [("Mail", "Inbox"), ("Microsoft Teams", "Chat"), ("Writer", "Draft one"), ("Writer", "Draft two")],
          f"the Desktops list carries every window with its app: {pairs}")

    d.send({"type": "app", "verb": "hide", "bundleID": "org.example.Mail"})
    check(wait_for(lambda: shell.window("Inbox").get("minimized") is True, 5), "hiding Mail minimises its window")
    check(d.until_state(lambda s: app(s, "org.example.Mail").get("hidden") is True, 5) is not None,
          "the switcher shows Mail hidden")

    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: (shell.listed() or {}).get("workspace") == 1, 5), "Desktop right shows the next workspace")
    d.send({"type": "desktop", "move": "left"})
    check(wait_for(lambda: (shell.listed() or {}).get("workspace") == 0, 5), "Desktop left shows the first one again")

    check((d.state or {}).get("newItems") == [{"bundleID": "com.microsoft.teams2", "label": "New chat"}],
          f"the new item of the app installed here is offered: {(d.state or {}).get('newItems')}")
    pressed = []
    threading.Thread(target=lambda: pressed.extend(line.split() for line in procs[teams_entry].stdout),
                     daemon=True).start()
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    wait_for(lambda: any(k[1] == "n" for k in pressed), 5)
    check([k for k in pressed if k[1] == "n"] == [["key", "n", "1", "0", "0"]], f"the app gets Ctrl+N once: {pressed}")
    check(shell.window("Chat").get("id") == (shell.listed() or {}).get("focus"), "the new item's app was made active")
    check(wait_for(lambda: "local  new item com.microsoft.teams2  ok (Ctrl+N)" in actions(), 2),
          "the action log has the new item's line")
    check(agent_log().count(NOTE) == 1, "the note was said once")

    # With the shell gone the windows are out of reach again.
    for proc in procs.values():
        stop(proc)
    check(shell.stop(), "the shell stops for good")
    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: [l for l in actions() if l.startswith("local  desktop right  ")][-1:] ==
                   ["local  desktop right  no Accessibility permission"], 5),
          f"without the shell window control takes the no-permission path again: {actions()[-1:]}")

    d.ws.close()
    stop_cleanly(agent)


if __name__ == "__main__":
    folder = tempfile.mkdtemp(prefix="panelwick-gnome-e2e-")
    try:
        main(folder)
    finally:
        stop_all()
        if not failures:
            shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed (files kept in {folder})", flush=True)
        sys.exit(1)
    print("all passed", flush=True)
