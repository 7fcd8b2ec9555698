#!/usr/bin/python3
"""The real agent in a GNOME Wayland session: gnome-shell headless on private session and
system buses. The first run puts the agent's shell extension in place and enables it, and the
agent says what to do while the shell ignores it; the shell then restarts, as a login would,
and the agent, still running, sees the extension. Over a real WebSocket it lists the GTK
stand-in apps' windows, raises one, hides an app, moves to the next workspace and sends a new
item's Ctrl+N, each read back from the shell or the stand-in app. With no tray in the panel the
extension shows the agent's menu as a panel indicator, whose chosen row reaches the agent; a tray
that comes takes it over.

Usage: gnome_test.py <panelwick binary> <source dir>"""

import json
import os
import subprocess
import sys

import dbus

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (WINDOW_SETTINGS, Agent, check, check_desktops, check_front, check_hide,  # noqa: E402
                     check_raise, desktop_entry, key_lines, launch_app, private_bus, run, start, stop,
                     stop_cleanly, user_folders, wait_for, window_list)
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

    def overview_active(self):
        """Whether the shell shows its Activities overview, as the shell itself says."""
        try:
            shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
            return bool(shell.Get("org.gnome.Shell", "OverviewActive", dbus_interface="org.freedesktop.DBus.Properties",
                                  timeout=2))
        except dbus.exceptions.DBusException:
            return None

    def menu(self, method, *args):
        """The agent's menu as the extension's panel indicator shows it (Rows), or a row chosen
        there (Choose); None while the extension does not answer."""
        try:
            proxy = self.bus.get_object("org.gnome.Shell", "/com/pellamor/Panelwick/Menu")
            return getattr(proxy, method)(*args, dbus_interface="com.pellamor.Panelwick.Menu", timeout=5)
        except dbus.exceptions.DBusException:
            return None

    def window(self, title):
        for w in (self.listed() or {}).get("windows", []):
            if w["title"] == title:
                return w
        return {}


def main(work):
    home, data, applications, runtime = user_folders(work)
    config_home = os.path.join(home, ".config")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config_home,
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=data,
               XDG_RUNTIME_DIR=runtime, XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland",
               WAYLAND_DISPLAY="wl-panelwick", GDK_BACKEND="wayland", NO_AT_BRIDGE="1",
               # The shell and the agent share one settings file, as they share dconf in a session.
               GSETTINGS_BACKEND="keyfile")
    for name in ("XDG_SESSION_ID", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_DIRS"):
        env.pop(name, None)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = private_bus(work, "system", env)
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    shell = Shell(env, work)
    check(shell.start(), "gnome-shell runs headless and owns its name")
    check(shell.listed() is None, "the shell runs no extension of ours yet")

    # The apps are installed before the agent starts: the new-item row is read then.
    writer_entry = desktop_entry(applications, "org.example.Writer", "Writer")
    mail_entry = desktop_entry(applications, "org.example.Mail", "Mail")
    teams_entry = desktop_entry(applications, "teams", "Microsoft Teams")
    agent = Agent(BIN, work, env, WINDOW_SETTINGS)
    agent_log = lambda: agent.lines("agent.log")  # noqa: E731
    actions = lambda: agent.lines("actions.log")  # noqa: E731
    agent.check_started()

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
    d = agent.dashboard()
    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: any(l.startswith("local  desktop right  ") and "no Accessibility permission" in l
                               for l in actions()), 5),
          f"until the shell loads it, window control takes the no-permission path: {actions()[-1:]}")
    first = d.until_state(lambda s: True, 5)
    check(first is not None and "overview" not in first, "until then the state offers no overview")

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
        procs[entry] = launch_app("gtk_standin_app.py", entry, env, app_id, *titles)[0]

    launch(teams_entry, "com.example.Teams", "Chat")
    launch(writer_entry, "org.example.Writer", "Draft one", "Draft two")
    launch(mail_entry, "org.example.Mail", "Inbox")
    check(wait_for(lambda: len((shell.listed() or {}).get("windows", [])) == 4, 5), "the shell has the four windows")

    state = d.until_state(lambda s: [a.get("name") for a in s.get("apps", [])] == ["Microsoft Teams", "Writer", "Mail"], 10)
    check(state is not None, f"the switcher lists the apps by name: {d.state and d.state.get('apps')}")

    titles, ids = window_list(d, "org.example.Writer")
    check(titles == ["Draft one", "Draft two"], f"Writer's window list carries its titles: {titles}")

    if ids:
        draft_one = shell.window("Draft one").get("id")
        # A shell that has just started shows its start-up overview a moment later, and that
        # takes the focus from a window raised before it: the raise waits for it.
        wait_for(lambda: shell.overview_active() is True, 5)
        check_raise(d, ids[0], lambda: (shell.listed() or {}).get("focus") == draft_one,
                    "raising a window makes it the focused one in the shell")
        check_front(d, "org.example.Writer", "Writer")

    check_desktops(d, [("Mail", "Inbox"), ("Microsoft Teams", "Chat"), ("Writer", "Draft one"), ("Writer", "Draft two")])

    check_hide(d, "org.example.Mail", "Mail", lambda: shell.window("Inbox").get("minimized") is True,
               "hiding Mail minimises its window")

    # The shell adds its spare workspace a moment after the first window; until then the first
    # is also the last, and a move right rightly goes nowhere.
    check(wait_for(lambda: (shell.listed() or {}).get("workspaces", 0) >= 2, 5), "the shell has a second workspace")
    # After the hide the shell gives the focus to another window a moment later, and a window
    # taking the focus brings its workspace back: let that settle before moving.
    focus = [None]

    def focus_settled():
        now = (shell.listed() or {}).get("focus")
        settled = now is not None and now == focus[0]
        focus[0] = now
        return settled

    check(wait_for(focus_settled, 5, step=0.3), "the shell's focus has settled after the hide")
    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: (shell.listed() or {}).get("workspace") == 1, 5), "Desktop right shows the next workspace")
    d.send({"type": "desktop", "move": "left"})
    check(wait_for(lambda: (shell.listed() or {}).get("workspace") == 0, 5), "Desktop left shows the first one again")

    check((d.state or {}).get("newItems") == [{"bundleID": "com.microsoft.teams2", "label": "New chat"}],
          f"the new item of the app installed here is offered: {(d.state or {}).get('newItems')}")
    pressed = key_lines(procs[teams_entry])
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    wait_for(lambda: any(k[1] == "n" for k in pressed), 5)
    check([k for k in pressed if k[1] == "n"] == [["key", "n", "1", "0", "0"]], f"the app gets Ctrl+N once: {pressed}")
    check(shell.window("Chat").get("id") == (shell.listed() or {}).get("focus"), "the new item's app was made active")
    check(wait_for(lambda: "local  new item com.microsoft.teams2  ok (Ctrl+N)" in actions(), 2),
          "the action log has the new item's line")
    check(agent_log().count(NOTE) == 1, "the note was said once")

    # No tray in this shell: the extension shows the agent's menu as a panel indicator, read
    # from the agent each time it opens, and a row chosen there reaches the agent.
    rows = wait_for(lambda: json.loads(str(shell.menu("Rows") or "null")), 10) or []
    labels = [r.get("label", "---") for r in rows]
    check(labels[:3] == ["Running", "---", "Open dashboard on this computer"] and "Quit Quillaby" in labels
          and "About Quillaby" in labels and not rows[0]["enabled"],
          f"the panel indicator shows the menu's rows: {labels}")
    settings = next((r.get("children", []) for r in rows if r.get("label") == "Settings"), [])
    switch = next((r for r in settings if r.get("enabled") and r.get("checked")), None)
    check(switch is not None and any(r.get("label") == "Screens" and not r["enabled"] for r in settings),
          f"its Settings submenu has the switches with their check marks: {settings}")
    if switch:
        check(bool(shell.menu("Choose", switch["label"])), f"the indicator's {switch['label']!r} row is chosen")
        check(wait_for(lambda: f"Settings: {switch['label']} off" in agent_log(), 5),
              "the row's click reaches the agent, which switches it off")
        again = json.loads(str(shell.menu("Rows") or "null")) or []
        settings = next((r.get("children", []) for r in again if r.get("label") == "Settings"), [])
        check(any(r.get("label") == switch["label"] and not r["checked"] for r in settings),
              "the next opening shows it without its check mark")
        shell.menu("Choose", switch["label"])
        check(wait_for(lambda: f"Settings: {switch['label']} on" in agent_log(), 5), "and chosen again, back on")
    # A tray in the panel (the AppIndicator extension's watcher): the agent's item is enough.
    tray = start([sys.executable, os.path.join(SRC, "tests/e2e/standins/tray_standins.py")], env, stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE, text=True)
    check(tray.stdout.readline().strip() == "ready" and tray.stdout.readline().startswith("registered "),
          "a tray that comes gets the agent's item")
    check(wait_for(lambda: shell.menu("Rows") == "null", 5), "and the panel indicator goes")
    stop(tray)
    check(wait_for(lambda: json.loads(str(shell.menu("Rows") or "null")), 5), "without the tray it is back")

    check(d.until_state(lambda s: s.get("overview") is True, 5) is not None,
          "with the extension loaded the state offers the overview")
    check(shell.overview_active() is False, "the shell shows no overview yet")
    d.send({"type": "desktop", "move": "overview"})
    check(wait_for(lambda: shell.overview_active() is True, 5), "the Overview button opens the Activities overview")
    check(wait_for(lambda: "local  desktop overview  ok" in actions(), 2), "the action log has the overview's line")

    # With the shell gone the windows are out of reach again.
    for proc in procs.values():
        stop(proc)
    check(shell.stop(), "the shell stops for good")
    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: [l for l in actions() if l.startswith("local  desktop right  ")][-1:] ==
                   ["local  desktop right  no Accessibility permission"], 5),
          f"without the shell window control takes the no-permission path again: {actions()[-1:]}")
    check(d.until_state(lambda s: "overview" not in s, 5) is not None, "and the state offers no overview")

    d.ws.close()
    stop_cleanly(agent.proc)


if __name__ == "__main__":
    run(main, "panelwick-gnome-e2e-")
