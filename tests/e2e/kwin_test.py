#!/usr/bin/python3
"""The real agent in a Plasma Wayland session: a plain copy of kwin_wayland on a virtual
output with four Desktops and a private session bus, and two GTK stand-in apps (Wayland
backend) started from desktop entries. Over a real WebSocket it checks the window list with
titles, raising a window, hiding an app, Desktop moves and a Ctrl+N new item, each read back
from KWin by the test's own script or from the stand-in app; then the agent run from a folder
no desktop entry names, which KWin grants no keys: taps that need keys are refused with the
no-permission words and its log names KWin's refusal.

Usage: kwin_test.py <panelwick binary> <source dir>"""

import json
import os
import shutil
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (WINDOW_SETTINGS, Agent, app, check, check_desktops, check_raise, desktop_entry,  # noqa: E402
                     desktops_list, key_lines, launch_app, private_bus, run, start, stop,
                     stop_cleanly, user_folders, wait_for, window_list)

# The test's own look at KWin: a script that reports the windows, the active one and the
# Desktop to this process.
PROBE = """
var list = typeof workspace.clientList === "function" ? workspace.clientList() : workspace.windowList();
var active = typeof workspace.clientList === "function" ? workspace.activeClient : workspace.activeWindow;
var out = [];
for (var i = 0; i < list.length; ++i)
  out.push({caption: String(list[i].caption), pid: list[i].pid, minimized: list[i].minimized});
var desktop = typeof workspace.currentDesktop === "number" ? workspace.currentDesktop - 1
    : workspace.desktops.indexOf(workspace.currentDesktop);
callDBus(%s, "/probe", "org.example.Probe", "Seen",
         JSON.stringify({windows: out, active: active ? String(active.caption) : null, desktop: desktop}));
"""


class Probe(dbus.service.Object):
    def __init__(self, bus, work):
        super().__init__(bus, "/probe")
        self.bus, self.work, self.seen, self.count = bus, work, None, 0

    @dbus.service.method("org.example.Probe", in_signature="s")
    def Seen(self, text):
        self.seen = json.loads(text)

    def look(self):
        """What KWin says now; none when its answer did not come."""
        self.count += 1
        name = f"probe-{self.count}"
        path = os.path.join(self.work, name + ".js")
        with open(path, "w") as f:
            f.write(PROBE % json.dumps(self.bus.get_unique_name()))
        self.seen = None
        try:
            kwin = self.bus.get_object("org.kde.KWin", "/Scripting", introspect=False)
            scripting = dbus.Interface(kwin, "org.kde.kwin.Scripting")
            scripting.loadScript(path, name, signature="ss")
            scripting.start()
        except dbus.DBusException:
            return None  # not on the bus yet, or its name owned a moment before its scripting is there
        context = GLib.MainContext.default()
        wait_for(lambda: context.iteration(False) or self.seen is not None, 3, step=0.01)
        scripting.unloadScript(name)
        return self.seen

    def active(self):
        return (self.look() or {}).get("active")

    def desktop(self):
        return (self.look() or {}).get("desktop")

    def minimized(self, caption):
        for w in (self.look() or {}).get("windows", []):
            if w["caption"] == caption:
                return w["minimized"]
        return None


def main(work):
    home, data, applications, runtime = user_folders(work)
    config_home = os.path.join(home, ".config")
    os.makedirs(config_home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config_home, XDG_STATE_HOME=os.path.join(home, ".local/state"),
               XDG_DATA_HOME=data, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory",
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-system-bus"))
    for name in ("XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK",
                 "XDG_DATA_DIRS"):
        env.pop(name, None)

    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    # KWin grants its fake input to the agent's binary because this entry asks for it.
    with open(os.path.join(applications, "panelwick-test.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Quillaby\nExec={BIN}\nNoDisplay=true\n"
                "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
    # Installed before the session starts, as a user's apps are.
    writer_entry = desktop_entry(applications, "org.example.Writer", "Writer")
    teams_entry = desktop_entry(applications, "teams", "Microsoft Teams")
    with open(os.path.join(config_home, "kwinrc"), "w") as f:
        f.write("[Desktops]\nNumber=4\nRows=1\n")

    # The installed kwin_wayland carries a file capability this sandbox cannot grant.
    kwin_binary = os.path.join(work, "kwin_wayland")
    shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", kwin_binary)

    def start_kwin():
        # Its global shortcuts on: the Overview effect opens through its shortcut.
        return start([kwin_binary, "--virtual", "--no-lockscreen",
                      "--socket", "wl-test", "--width", "1280", "--height", "800"], env,
                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "kwin.log"), "a"))

    kwin = start_kwin()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    check(wait_for(lambda: bus.name_has_owner("org.kde.KWin"), 10), "KWin is on the session bus")
    env["WAYLAND_DISPLAY"] = "wl-test"
    probe = Probe(bus, work)
    check(wait_for(lambda: probe.look() is not None, 5), "KWin runs the test's own script")

    apps_env = dict(env, GDK_BACKEND="wayland", XDG_DATA_DIRS=os.path.join(work, "share"))
    procs = {}

    def launch(entry, app_id, *titles):
        procs[entry] = launch_app("gtk_standin_app.py", entry, apps_env, app_id, *titles,
                                  stderr=subprocess.DEVNULL)[0]

    launch(teams_entry, "com.example.Teams", "Chat")
    launch(writer_entry, "org.example.Writer", "Draft one", "Draft two")
    # GTK maps an app's windows in no set order; one of them is active.
    check(wait_for(lambda: probe.active() in ("Draft one", "Draft two"), 5), "the last app opened is active")

    agent_env = dict(env, XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland",
                     XDG_DATA_DIRS=os.path.join(work, "share"))
    agent = Agent(BIN, work, agent_env, WINDOW_SETTINGS)

    agent.check_started()
    note = "Windows: following KWin's windows through a script; keys through KWin's fake input"
    check(wait_for(lambda: any(l.startswith(note) for l in agent.lines("agent.log")), 5),
          f"the agent log says how it follows KWin: "
          f"{[l for l in agent.lines('agent.log') if l.startswith('Windows')]}")
    d = agent.dashboard()

    state = d.until_state(lambda s: app(s, "org.example.Writer").get("frontmost") is True, 5)
    check(state is not None and [a.get("name") for a in state.get("apps", [])] == ["Microsoft Teams", "Writer"],
          f"the switcher lists both apps, Writer frontmost: {state and state.get('apps')}")

    titles, ids = window_list(d, "org.example.Writer")
    check(sorted(titles) == ["Draft one", "Draft two"], f"Writer's window list carries its titles: {titles}")
    if len(ids) == 2:
        # The one that is not active now.
        back = 0 if titles[0] != probe.active() else 1
        check_raise(d, ids[back], lambda: probe.active() == titles[back], "raising a window makes it KWin's active one")

    check_desktops(d, [("Microsoft Teams", "Chat"), ("Writer", "Draft one"), ("Writer", "Draft two")])

    scripts = [os.path.join(env["XDG_RUNTIME_DIR"], n) for n in os.listdir(env["XDG_RUNTIME_DIR"]) if n.endswith(".js")]
    check(scripts and all(os.stat(p).st_mode & 0o777 == 0o600 for p in scripts),
          f"the script KWin runs is the user's own file: {scripts}")

    # Only KWin may report windows: a report from another client is refused and changes nothing.
    driver = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    # The agent holds several bus connections; one of them serves the reports.
    agent_names = [n for n in driver.ListNames()
                   if n.startswith(":") and driver.GetConnectionUnixProcessID(n) == agent.proc.pid]
    forged = json.dumps({"token": 0, "windows": [{"id": "{00000000-0000-0000-0000-000000000001}", "pid": agent.proc.pid,
                                                  "caption": "Forged", "kind": "normal"}], "desktop": 0, "desktops": 4})
    answers = []
    for name in agent_names:
        try:
            bus.get_object(name, "/com/pellamor/panelwick/Windows", introspect=False).Report(
                forged, dbus_interface="com.pellamor.panelwick.Windows")
            answers.append("taken")
        except dbus.DBusException as error:
            answers.append(error.get_dbus_name())
    check(answers.count("org.freedesktop.DBus.Error.AccessDenied") == 1 and "taken" not in answers,
          f"a report from another client is refused: {answers}")
    check(sorted(title for _, title in desktops_list(d)) == ["Chat", "Draft one", "Draft two"],
          "the window list is still KWin's")

    d.send({"type": "app", "verb": "hide", "bundleID": "org.example.Writer"})
    front = titles[back] if len(titles) == 2 else "Draft one"
    check(wait_for(lambda: probe.minimized(front) is True, 5), "hiding Writer minimises its front window")
    check(d.until_state(lambda s: app(s, "org.example.Writer").get("frontmost") is False, 5) is not None,
          "the switcher follows: Writer is no longer frontmost")

    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: probe.desktop() == 1, 5), "Desktop right shows the next Desktop")
    d.send({"type": "desktop", "move": "left"})
    check(wait_for(lambda: probe.desktop() == 0, 5), "Desktop left shows the first one again")

    def effects():
        try:
            return [str(e) for e in bus.get_object("org.kde.KWin", "/Effects", introspect=False).Get(
                "org.kde.kwin.Effects", "activeEffects", dbus_interface="org.freedesktop.DBus.Properties")]
        except dbus.DBusException:
            return None

    check(d.until_state(lambda s: s.get("overview") is True, 5) is not None,
          "the state offers the overview: KWin has its Overview effect")
    check(effects() == [], f"the overview is not open yet: {effects()}")
    d.send({"type": "desktop", "move": "overview"})
    check(wait_for(lambda: "overview" in (effects() or []), 5), f"the Overview button opens KWin's Overview: {effects()}")
    check(wait_for(lambda: "local  desktop overview  ok" in agent.lines("actions.log"), 2),
          "the action log has the overview's line")
    d.send({"type": "desktop", "move": "overview"})
    check(wait_for(lambda: "local  desktop overview  ok" in agent.lines("actions.log")[-1:], 2)
          and "overview" in (effects() or []), "tapped again, it stays open")
    bus.get_object("org.kde.kglobalaccel", "/component/kwin", introspect=False).invokeShortcut(
        "Overview", dbus_interface="org.kde.kglobalaccel.Component")
    check(wait_for(lambda: effects() == [], 5), f"the user closes it again: {effects()}")

    check((state or {}).get("newItems") == [{"bundleID": "com.microsoft.teams2", "label": "New chat"}],
          f"the new item whose app runs here is offered: {(state or {}).get('newItems')}")
    pressed = key_lines(procs[teams_entry])
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    # GDK_CONTROL_MASK is 4.
    check(wait_for(lambda: any(k[1] == "n" and k[2] == "1" for k in pressed), 5),
          f"the stand-in app gets Ctrl+N: {pressed}")
    check(probe.active() == "Chat", "the new item's app was made active")
    check(wait_for(lambda: "local  new item com.microsoft.teams2  ok (Ctrl+N)" in agent.lines("actions.log"), 2),
          "the action log has the new item's line")

    # A new KWin (after a crash, or the user replacing it) is followed as well.
    stop(kwin)
    check(d.until_state(lambda s: app(s, "org.example.Writer") == {}, 5) is not None,
          "with KWin gone its apps are gone from the switcher")
    kwin = start_kwin()
    check(wait_for(lambda: probe.look() is not None, 10), "a new KWin runs")
    # Two windows: for one the dashboard's window list would raise it instead.
    launch(writer_entry, "org.example.Writer", "Notes one", "Notes two")
    seen = []

    def notes_listed():
        d.send({"type": "app", "verb": "windows", "bundleID": "org.example.Writer"})
        seen.append(d.reply("windows", 1))
        return sorted(w.get("title") for w in (seen[-1] or {}).get("windows", [])) == ["Notes one", "Notes two"]

    check(wait_for(notes_listed, 5, step=0.2), f"the agent lists the new KWin's windows: {seen[-1:]}")

    d.ws.close()
    stop_cleanly(agent.proc)
    check(wait_for(lambda: not [n for n in os.listdir(env["XDG_RUNTIME_DIR"]) if n.endswith(".js")], 2),
          "the agent leaves no script behind")

    # The agent run from elsewhere, as from a build folder: no desktop entry names it, so KWin
    # grants it no fake input. Taps that need keys get the no-permission words, and the log
    # names KWin's refusal once it comes.
    launch(teams_entry, "com.example.Teams", "Chat again")
    plain = os.path.join(work, "plain")
    os.makedirs(plain)
    plain_binary = os.path.join(plain, "panelwick")
    shutil.copy(BIN, plain_binary)
    plain_env = dict(agent_env, XDG_STATE_HOME=os.path.join(plain, "state"))
    other = Agent(plain_binary, plain, plain_env, WINDOW_SETTINGS + "meeting: {app: teams}\n")
    other.check_started()
    refusal = ("Windows: no shortcuts: KWin grants its fake input only to the installed Quillaby, whose desktop "
               "entry asks for it")
    check(wait_for(lambda: refusal in other.lines("agent.log"), 10),
          f"the log names KWin's refusal: {[l for l in other.lines('agent.log') if l.startswith('Windows')]}")
    d = other.dashboard()
    check(d.until_state(lambda s: (s.get("meeting") or {}).get("inMeeting") is True, 10) is not None,
          "the meeting app is seen running")
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    d.send({"type": "action", "id": "meeting.mute"})
    answers = ["local  new item com.microsoft.teams2  no Accessibility permission",
               "local  action meeting.mute  no Accessibility permission"]
    check(wait_for(lambda: all(a in other.lines("actions.log") for a in answers), 5),
          f"taps that need keys get the no-permission words: {other.lines('actions.log')}")
    d.ws.close()
    stop_cleanly(other.proc)


if __name__ == "__main__":
    run(main, "panelwick-kwin-e2e-")
