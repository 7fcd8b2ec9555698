#!/usr/bin/python3
"""The real agent on a real X server: Xvfb with openbox, a private session bus with stand-ins
for the screen saver, the screenshot portal and a badge-sending app, and two stand-in apps
started from desktop entries. Over a real WebSocket it checks the switcher's apps with their
frontmost and hidden flags, a window list and the Desktops list, raising a window, hiding and
activating an app, moving to the next Desktop, a badge, keep-awake and both captures, each
read back from the X server or the stand-ins.

Usage: apps_test.py <panelwick binary> <source dir>"""

import json
import os
import signal
import subprocess
import sys
import urllib.request

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (HERE, PY, WINDOW_SETTINGS, Agent, app, check, check_activate, check_desktops,  # noqa: E402
                     check_front, check_hide, check_raise, desktop_entry, key_lines, launch_app,
                     private_bus, run, start, stop, user_env, user_folders, wait_for, window_list, x_session)


def root_property(env, name):
    out = subprocess.run(["xprop", "-root", name], env=env, capture_output=True, text=True).stdout
    return out.strip()


def active_window(env):
    text = root_property(env, "_NET_ACTIVE_WINDOW")
    try:
        return int(text.split()[-1], 16)
    except (ValueError, IndexError):
        return None


def current_desktop(env):
    text = root_property(env, "_NET_CURRENT_DESKTOP")
    try:
        return int(text.split()[-1])
    except (ValueError, IndexError):
        return None


def hidden(env, window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], env=env, capture_output=True, text=True).stdout
    return "_NET_WM_STATE_HIDDEN" in out


def check_dotless_id(d, env, port, chat):
    """Most Linux packages name their desktop entry without a dot (teams, google-chrome): such an
    app answers taps and its icon as any other."""
    # With one window, a windows tap raises the app instead of listing.
    d.send({"type": "app", "verb": "windows", "bundleID": "teams"})
    check(wait_for(lambda: active_window(env) == chat, 5), "a windows tap on teams, an id without a dot, raises it")
    check_hide(d, "teams", "Microsoft Teams", lambda: hidden(env, chat), "hiding teams minimises its window")
    check_activate(d, "teams", "Microsoft Teams", lambda: active_window(env) == chat and not hidden(env, chat),
                   "activating teams restores its window and makes it active")
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/icon/teams.png", timeout=5) as r:
        check(r.status == 200 and r.read().startswith(b"\x89PNG"), "the icon of teams is served")


class Standins:
    def __init__(self, env):
        self.proc = start([PY, os.path.join(HERE, "standins", "desktop_standins.py")], env, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise SystemExit("the stand-in services did not start")

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def state(self):
        return json.loads(self.ask("state"))


def png(side=16):
    """A small opaque PNG, as an app's icon file is."""
    import struct
    import zlib
    rows = b"".join(b"\x00" + b"\x20\x80\xc0\xff" * side for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_answer(port, bundle):
    """The agent's answer to a dashboard's icon request: (status, body)."""
    import urllib.error
    import urllib.request
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/icon/{bundle}.png", timeout=5) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, b""


def check_apps_started_elsewhere(env, data, applications, agent, d):
    """Apps started from a terminal, not from their entries: no GIO_LAUNCHED_DESKTOP_FILE.
    A dot-less id whose entry names StartupWMClass, run as two processes with a window
    each (as many terminals run), and a dotted id whose window class is its id. Then an
    app launched without a window, which only the process check sees come and go."""
    with open(os.path.join(applications, "standinterm.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in Terminal\nExec=/usr/bin/standinterm\n"
                "Icon=standinterm\nStartupWMClass=StandinTerm\n")
    with open(os.path.join(applications, "org.example.Notes.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes %U\nIcon=org.example.Notes\n")
    for name in ("standinterm", "org.example.Notes"):
        folder = os.path.join(data, "icons", "hicolor", "48x48", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png())
    plain = {k: v for k, v in env.items() if not k.startswith("GIO_LAUNCHED_DESKTOP_FILE")}

    def started(*argv):
        proc = start([PY, os.path.join(HERE, "standins", "standin_app.py"), *argv], plain, stdout=subprocess.PIPE, text=True)
        words = proc.stdout.readline().split()
        if not words or words[0] != "ready":
            raise SystemExit("a stand-in app did not start")
        return proc, [int(x) for x in words[1:]]

    term_one, (shell_one,) = started("standin_app.py", "StandinTerm", "Shell one")
    term_two, (shell_two,) = started("standin_app.py", "StandinTerm", "Shell two")
    notes, (shopping,) = started("notes", "org.example.Notes", "Shopping")

    check("overview" not in (d.state or {"overview": True}), "openbox has no overview: the state offers none")
    state = d.until_state(lambda s: app(s, "standinterm") and app(s, "org.example.Notes"), 5)
    check(state is not None and app(state, "standinterm").get("name") == "Stand-in Terminal"
          and app(state, "org.example.Notes").get("name") == "Notes",
          f"apps started without their entries are listed by id and name: {state and state.get('apps')}")
    check(d.until_state(lambda s: app(s, "org.example.Notes").get("frontmost") is True, 5) is not None,
          "the last one opened is frontmost")

    titles, ids = window_list(d, "standinterm")
    check(titles == ["Shell one", "Shell two"], f"the app's windows are those of both its processes: {titles}")
    if len(ids) == 2:
        check_raise(d, ids[0], lambda: active_window(env) == shell_one, "raising the first one makes it active")
        check_front(d, "standinterm", "the dot-less app")
    check_activate(d, "org.example.Notes", "Notes", lambda: active_window(env) == shopping,
                   "activating the dotted app makes its window active")
    for bundle in ("standinterm", "org.example.Notes"):
        status, body = icon_answer(agent.local_port, bundle)
        check(status == 200 and body.startswith(b"\x89PNG"), f"{bundle}'s icon answers: {status}")

    d.send({"type": "app", "verb": "quit", "bundleID": "standinterm"})
    check(wait_for(lambda: term_one.poll() is not None and term_two.poll() is not None, 5),
          "quitting the app ends both its processes")
    check(d.until_state(lambda s: not app(s, "standinterm"), 5) is not None, "and it leaves the switcher")

    # Launched from its entry, and no window: only the process check sees it start and quit.
    quiet_entry = desktop_entry(applications, "org.example.Quiet", "Quiet")
    quiet = start(["sleep", "60"], dict(plain, GIO_LAUNCHED_DESKTOP_FILE=quiet_entry))
    check(d.until_state(lambda s: app(s, "org.example.Quiet"), 5) is not None,
          "an app without a window is pushed within the check's 3 s")
    quiet.terminate()
    quiet.wait()
    check(d.until_state(lambda s: not app(s, "org.example.Quiet"), 5) is not None, "and its quitting too")
    stop(notes)


def main(work):
    home, data, applications, runtime = user_folders(work)
    env = user_env(work, home, data, runtime)

    # The X server and its window manager.
    env["DISPLAY"] = x_session(env)

    # A private session bus that starts nothing by itself.
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)
    standins = Standins(env)

    # Two stand-in apps, started from their desktop entries.
    writer_entry = desktop_entry(applications, "org.example.Writer", "Writer", "Writer")
    mail_entry = desktop_entry(applications, "org.example.Mail", "Mail")
    # The new-item app under the desktop id its Linux package gives it.
    teams_entry = desktop_entry(applications, "teams", "Microsoft Teams")
    with open(teams_entry, "a") as f:
        f.write("Icon=" + os.path.join(SRC, "resources/Dashboard/icon-180.png") + "\n")
    procs = {}

    def launch(entry, *argv):
        procs[entry], words = launch_app("standin_app.py", entry, env, *argv)
        return [int(x) for x in words]

    (chat,) = launch(teams_entry, "teams", "Teams", "Chat")
    draft_one, draft_two = launch(writer_entry, "writer", "Writer", "Draft one", "Draft two")
    (inbox,) = launch(mail_entry, "mail", "org.example.Mail", "Inbox")
    check(wait_for(lambda: active_window(env) == inbox, 10), "the last window opened is the active one")

    agent = Agent(BIN, work, env, WINDOW_SETTINGS + "keep_awake: true\ncapture_buttons: true\n")
    agent_log = lambda: agent.lines("agent.log")  # noqa: E731
    actions = lambda: agent.lines("actions.log")  # noqa: E731
    agent.check_started()
    d = agent.dashboard()

    state = d.until_state(lambda s: app(s, "org.example.Mail").get("frontmost") is True, 5)
    check(state is not None and [a.get("name") for a in state.get("apps", [])] == ["Microsoft Teams", "Writer", "Mail"],
          f"the switcher lists both apps by name: {state and state.get('apps')}")
    check(state is not None and app(state, "org.example.Writer").get("frontmost") is False
          and not app(state, "org.example.Writer").get("hidden") and not app(state, "org.example.Mail").get("hidden"),
          "Mail is frontmost, nothing is hidden")
    check(wait_for(lambda: "Badges: read from the session bus's launcher entries" in agent_log(), 5),
          "badges are read from the session bus")

    titles, ids = window_list(d, "org.example.Writer")
    check(titles == ["Draft one", "Draft two"], f"Writer's window list carries its titles: {titles}")
    check(len(ids) == 2 and all(len(i) == 16 for i in ids) and ids[0] != ids[1], "each window has its own id")

    if ids:
        check_raise(d, ids[0], lambda: active_window(env) == draft_one, "raising a window makes it the active one")
        check_front(d, "org.example.Writer", "Writer")

    check_desktops(d, [("Mail", "Inbox"), ("Microsoft Teams", "Chat"), ("Writer", "Draft one"), ("Writer", "Draft two")])

    check_hide(d, "org.example.Mail", "Mail", lambda: hidden(env, inbox), "hiding Mail minimises its window")
    check_activate(d, "org.example.Mail", "Mail", lambda: active_window(env) == inbox and not hidden(env, inbox),
                   "activating Mail restores its window and makes it active")
    check_dotless_id(d, env, agent.local_port, chat)

    d.send({"type": "desktop", "move": "right"})
    check(wait_for(lambda: current_desktop(env) == 1, 5), "Desktop right shows the next Desktop")
    d.send({"type": "desktop", "move": "left"})
    check(wait_for(lambda: current_desktop(env) == 0, 5), "Desktop left shows the first one again")
    d.send({"type": "desktop", "move": "left"})

    standins.ask("badge application://org.example.Mail.desktop 4")
    check(d.until_state(lambda s: app(s, "org.example.Mail").get("badge") == "4", 8) is not None,
          "a badge sent on the bus shows in the state")

    d.send({"type": "awake", "on": True})
    check(d.until_state(lambda s: (s.get("quick") or {}).get("awake") is True, 5) is not None,
          "keep-awake shows as on")
    held = standins.state()["inhibits"]
    check(list(held.values()) == [["Quillaby", "Quillaby: kept awake from a dashboard"]],
          f"the screen saver holds one inhibitor for the agent: {held}")
    d.send({"type": "awake", "on": False})
    check(d.until_state(lambda s: (s.get("quick") or {}).get("awake") is False, 5) is not None,
          "keep-awake shows as off")
    after = standins.state()
    check(after["inhibits"] == {} and after["released"] == [int(c) for c in held], "the inhibitor is released")

    d.send({"type": "capture", "kind": "screen"})
    d.send({"type": "capture", "kind": "tools"})
    check(wait_for(lambda: standins.state()["screenshots"] == [False, True], 5),
          "the captures ask the portal, the tools interactively")

    lines = wait_for(lambda: actions() if len(actions()) >= 12 else None, 5) or actions()
    for want in ("local  app windows org.example.Writer  ok (2 windows listed)",
                 "local  window raise org.example.Writer  ok", "local  desktops list  ok (4 windows listed)",
                 "local  app hide org.example.Mail  ok", "local  app activate org.example.Mail  ok",
                 "local  desktop right  ok", "local  desktop left  ok", "local  keep awake on  ok",
                 "local  keep awake off  ok", "local  capture screen  ok", "local  capture tools  ok",
                 "local  app windows teams  ok", "local  app hide teams  ok", "local  app activate teams  ok"):
        check(want in lines, f"the action log has: {want}")
    check(lines.count("local  desktop left  ok") == 2, "Desktop left at the first Desktop says ok, and stays")
    check(current_desktop(env) == 0, "the first Desktop is still shown")

    check((state or {}).get("newItems") == [{"bundleID": "com.microsoft.teams2", "label": "New chat"}],
          f"the one new item whose app is installed here is offered: {(state or {}).get('newItems')}")
    d.send({"type": "new", "bundleID": "com.microsoft.teams2"})
    pressed = key_lines(procs[teams_entry])
    # Control goes down first; the N key then carries ControlMask (4) in its state.
    wait_for(lambda: any(int(k[2]) & 4 for k in pressed), 5)
    check(len(pressed) == 2 and int(pressed[1][2]) & 4 != 0, f"the app gets Ctrl+N once it is active: {pressed}")
    check(active_window(env) == chat, "the new item's app was made active")
    check(wait_for(lambda: "local  new item com.microsoft.teams2  ok (Ctrl+N)" in actions(), 2),
          "the action log has the new item's line")

    check_apps_started_elsewhere(env, data, applications, agent, d)

    d.ws.close()
    agent.proc.send_signal(signal.SIGTERM)
    check(agent.proc.wait(timeout=10) == 0, "the agent quits cleanly")
    standins.ask("quit")


if __name__ == "__main__":
    run(main, "panelwick-apps-e2e-")
