#!/usr/bin/python3
"""The real agent in a sway session: sway headless as a user of the test's own, GTK stand-in
apps on its Wayland display started from desktop entries, and the agent as the same user.
Over a real WebSocket it checks the switcher's apps and window lists with their titles,
raising a window, hiding and activating an app, the Desktop moves and a new item's Ctrl+N,
each read back from sway's IPC or the stand-in app.

Usage: sway_test.py <panelwick binary> <source dir>"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (HERE, PY, WINDOW_SETTINGS, Agent, app, check, check_activate, check_desktops,  # noqa: E402
                     check_front, check_hide, check_raise, desktop_entry, key_lines, launch_app, run,
                     start, stop_cleanly, user_folders, wait_for, window_list)
# sway refuses to run as root, and the agent answers only its own user's connections: started
# as root, the test runs itself as this user, which has no account on the machine.
TEST_UID = 61877


class Sway:
    """sway's IPC as the test reads it, through swaymsg."""

    def __init__(self, socket):
        self.socket = socket

    def ask(self, kind, *command):
        out = subprocess.run(["swaymsg", "-s", self.socket, "-r", "-t", kind, *command],
                             capture_output=True, text=True, timeout=5)
        try:
            return json.loads(out.stdout)
        except ValueError:
            return None

    def views(self):
        """Every window as (con id, title, pid, workspace name, focused)."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if "pid" in node:
                found.append({"id": node["id"], "title": node.get("name"), "pid": node["pid"],
                              "workspace": workspace, "focused": node.get("focused", False)})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)

        tree = self.ask("get_tree")
        if tree:
            walk(tree, None)
        return found

    def view(self, title):
        return next((v for v in self.views() if v["title"] == title), None)

    def focused_title(self):
        return next((v["title"] for v in self.views() if v["focused"]), None)

    def focused_workspace(self):
        return next((w["name"] for w in self.ask("get_workspaces") or [] if w.get("focused")), None)


def check_apps_started_elsewhere(env, applications, sway, d):
    """Apps started from a terminal, not from their entries: a dot-less id whose entry names
    StartupWMClass, its two windows from two processes, and a dotted id named by its app id."""
    with open(os.path.join(applications, "standinterm.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in Terminal\nExec=/usr/bin/standinterm\n"
                "StartupWMClass=StandinTerm\n")
    desktop_entry(applications, "org.example.Notes", "Notes")

    def started(app_id, title):
        proc = start([PY, os.path.join(HERE, "standins", "gtk_standin_app.py"), app_id, title], env, stdout=subprocess.PIPE, text=True)
        words = proc.stdout.readline().split()
        if not words or words[0] != "ready":
            raise SystemExit("a stand-in app did not start")
        return proc

    started("StandinTerm", "Shell one")
    started("StandinTerm", "Shell two")
    started("org.example.Notes", "Shopping")
    check("overview" not in (d.state or {"overview": True}), "sway has no overview: the state offers none")
    state = d.until_state(lambda s: app(s, "standinterm") and app(s, "org.example.Notes"), 5)
    check(state is not None and app(state, "standinterm").get("name") == "Stand-in Terminal"
          and app(state, "org.example.Notes").get("name") == "Notes",
          f"apps started without their entries are listed by id and name: {state and state.get('apps')}")
    titles, ids = window_list(d, "standinterm")
    check(titles == ["Shell one", "Shell two"], f"the app's windows are those of both its processes: {titles}")
    if len(ids) == 2:
        check_raise(d, ids[0], lambda: sway.focused_title() == "Shell one", "raising the first one focuses it")
    check_activate(d, "org.example.Notes", "Notes", lambda: sway.focused_title() == "Shopping",
                   "activating the dotted app focuses its window")


def main(work):
    home, data, applications, runtime = user_folders(work)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_STATE_HOME": os.path.join(home, ".local/state"), "XDG_DATA_HOME": data,
           "XDG_DATA_DIRS": os.path.join(work, "share"), "XDG_RUNTIME_DIR": runtime,
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-session-bus"),
           "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-system-bus"),
           "GSETTINGS_BACKEND": "memory", "LANG": "C.UTF-8"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]

    config = os.path.join(work, "sway.cfg")
    with open(config, "w") as f:
        f.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n")
    # Teams' desktop id, for its new item; Writer and Mail as apps with their own ids.
    teams_entry = desktop_entry(applications, "teams", "Microsoft Teams")
    writer_entry = desktop_entry(applications, "org.example.Writer", "Writer")
    mail_entry = desktop_entry(applications, "org.example.Mail", "Mail")

    sway_env = dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    start(["sway", "-c", config], sway_env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "sway.log"), "w"))
    sockets = wait_for(lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock")), 10)
    displays = wait_for(lambda: [p for p in glob.glob(os.path.join(runtime, "wayland-*")) if not p.endswith(".lock")], 5)
    check(bool(sockets and displays), "sway starts headless with its IPC socket and a Wayland display")
    if not sockets or not displays:
        return
    sway = Sway(sockets[0])
    check(wait_for(lambda: sway.focused_workspace() == "1", 5), "sway answers on its IPC socket")
    env["SWAYSOCK"] = sockets[0]
    env["WAYLAND_DISPLAY"] = os.path.basename(displays[0])
    env["XDG_SESSION_TYPE"] = "wayland"
    env["XDG_CURRENT_DESKTOP"] = "sway"

    procs = {}

    # One at a time, so the windows' order is known and the last one has the focus.
    for entry, app_id, titles in ((teams_entry, "com.example.Teams", ["Chat"]),
                                  (writer_entry, "org.example.Writer", ["Draft one", "Draft two"]),
                                  (mail_entry, "org.example.Mail", ["Inbox"])):
        procs[entry] = launch_app("gtk_standin_app.py", entry, env, app_id, *titles)[0]
    check(wait_for(lambda: sway.focused_title() == "Inbox", 5), "the last window opened has the focus")
    # A second workspace to move to: the Writer's second window lives there.
    draft_two = sway.view("Draft two")
    sway.ask("command", f"[con_id={draft_two['id']}] move to workspace 2")
    sway.ask("command", "[title=^Inbox$] focus")
    check(wait_for(lambda: [w["name"] for w in sway.ask("get_workspaces") or []] == ["1", "2"]
                   and sway.focused_workspace() == "1", 5), "two workspaces, the first one shown")

    agent = Agent(BIN, work, env, WINDOW_SETTINGS)
    lines = agent.lines
    agent.check_started()
    check("Windows: following sway's windows through its IPC socket, keys through a virtual keyboard"
          in lines("agent.log"), "the agent log says how it follows the windows")
    d = agent.dashboard()

    state = d.until_state(lambda s: app(s, "org.example.Mail").get("frontmost") is True, 5)
    check(state is not None and [a.get("name") for a in state.get("apps", [])] == ["Microsoft Teams", "Writer", "Mail"],
          f"the switcher lists the apps by name: {state and state.get('apps')}")
    check(state is not None and app(state, "org.example.Writer").get("frontmost") is False
          and not any(a.get("hidden") for a in state.get("apps", [])), "Mail is frontmost, nothing is hidden")

    titles, ids = window_list(d, "org.example.Writer")
    check(titles == ["Draft one", "Draft two"], f"Writer's window list carries its titles: {titles}")
    if len(ids) == 2:
        check_raise(d, ids[1], lambda: sway.focused_title() == "Draft two" and sway.focused_workspace() == "2",
                    "raising a window on the other workspace focuses it there")
        check_front(d, "org.example.Writer", "Writer")
        check_raise(d, ids[0], lambda: sway.focused_title() == "Draft one" and sway.focused_workspace() == "1",
                    "raising the other one brings back the first workspace")

    check_desktops(d, [("Mail", "Inbox"), ("Microsoft Teams", "Chat"), ("Writer", "Draft one"), ("Writer", "Draft two")])

    check_hide(d, "org.example.Mail", "Mail", lambda: (sway.view("Inbox") or {}).get("workspace") == "__i3_scratch",
               "hiding Mail moves its window to the scratchpad")
    check_activate(d, "org.example.Mail", "Mail",
                   lambda: sway.focused_title() == "Inbox" and sway.view("Inbox")["workspace"] == "1",
                   "activating Mail brings its window out of the scratchpad with the focus")

    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: sway.focused_workspace() == "2", 5), "Desktop right shows the next workspace")
    d.send({"type": "desktop", "move": "right"})
    wait_for(lambda: lines("actions.log").count("local  desktop right  ok") == 2, 5)
    check(lines("actions.log").count("local  desktop right  ok") == 2 and sway.focused_workspace() == "2"
          and [w["name"] for w in sway.ask("get_workspaces") or []] == ["1", "2"],
          "Desktop right at the last workspace says ok, stays there and makes no new one")
    d.send({"type": "desktop", "move": "left"})
    check(wait_for(lambda: sway.focused_workspace() == "1", 5), "Desktop left shows the first one again")

    new_items = (d.state or {}).get("newItems")
    check(new_items == [{"bundleID": "com.microsoft.teams2", "label": "New chat"}],
          f"the one new item whose app is installed here is offered: {new_items}")
    pressed = key_lines(procs[teams_entry])
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    wait_for(lambda: pressed, 5)
    check(pressed == [["key", "n", "1", "0", "0"]], f"the app's window gets Ctrl+N once it has the focus: {pressed}")
    check(sway.focused_title() == "Chat", "the new item's app was focused")

    want = ["local  app windows org.example.Writer  ok (2 windows listed)", "local  window raise org.example.Writer  ok",
            "local  desktops list  ok (4 windows listed)", "local  app hide org.example.Mail  ok",
            "local  app activate org.example.Mail  ok", "local  desktop right  ok", "local  desktop left  ok",
            "local  new item com.microsoft.teams2  ok (Ctrl+N)"]
    wait_for(lambda: all(w in lines("actions.log") for w in want), 5)
    actions = lines("actions.log")
    for line in want:
        check(line in actions, f"the action log has: {line}")

    check_apps_started_elsewhere(env, applications, sway, d)

    d.ws.close()
    stop_cleanly(agent.proc)


def run_as_test_user():
    """Runs this script again as the test user, on copies it can reach wherever the tree lives
    (a checkout under /root is closed to it); the exit status is the copy's."""
    stage = tempfile.mkdtemp(prefix="panelwick-sway-e2e-stage-")
    try:
        os.chmod(stage, 0o755)
        shutil.copy2(BIN, os.path.join(stage, "panelwick"))
        shutil.copytree(HERE, os.path.join(stage, "tests/e2e"), ignore=shutil.ignore_patterns("webapp", "__pycache__"))
        script = os.path.join(stage, "tests/e2e", os.path.basename(__file__))
        return subprocess.call(["setpriv", f"--reuid={TEST_UID}", f"--regid={TEST_UID}", "--clear-groups",
                                PY, script, os.path.join(stage, "panelwick"), stage])
    finally:
        shutil.rmtree(stage, ignore_errors=True)


if __name__ == "__main__":
    if os.geteuid() == 0:
        sys.exit(run_as_test_user())
    run(main, "panelwick-sway-e2e-")
