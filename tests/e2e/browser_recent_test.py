#!/usr/bin/python3
"""The real agent with a temporary home that holds a Chromium-family browser (a stand-in
program behind a real desktop entry, the default for https in mimeapps.list) with a Local
State of three profiles, a OneDrive folder with documents of set dates and the desktop's
recently-used list. Over a real WebSocket: the profiles and the recent documents in order
with their default apps, a profile tap that starts the browser's own command with the
profile's folder, a new document seen within the batching interval, and an open that runs
xdg-open, which starts the stand-in handler on the file. An Xvfb display stands for the
desktop session that xdg-open looks for.

Usage: browser_recent_test.py <panelwick binary> <source dir>"""

import json
import os
import subprocess
import sys
import tempfile
import time

import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import check, clean_up, file_lines, free_ports, stop_cleanly, tally, wait_for  # noqa: E402


def write(path, text, mtime=None, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def recorder(path, record):
    """A program that appends each of its arguments as one line to `record`."""
    write(path, f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> "{record}"\n', mode=0o755)


PDF = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"


def main():
    work = tempfile.mkdtemp(prefix="panelwick-browser-e2e-")
    home = os.path.join(work, "home")
    config_home, data_home = os.path.join(home, ".config"), os.path.join(home, ".local/share")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "DISPLAY", "BROWSER"))}
    env.update(HOME=home, XDG_CONFIG_HOME=config_home, XDG_STATE_HOME=os.path.join(home, ".local/state"),
               XDG_DATA_HOME=data_home, XDG_DATA_DIRS=os.path.join(work, "share"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"),
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-system-bus"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    # The system's type database, but no app of the system's.
    os.makedirs(os.path.join(work, "share"))
    os.symlink("/usr/share/mime", os.path.join(work, "share", "mime"))
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")

    browser_args, opened = os.path.join(work, "browser-args"), os.path.join(work, "opened")
    recorder(os.path.join(work, "bin", "stand-in-browser"), browser_args)
    recorder(os.path.join(work, "bin", "stand-in-opener"), opened)
    apps = os.path.join(data_home, "applications")
    write(os.path.join(apps, "google-chrome.desktop"),
          "[Desktop Entry]\nType=Application\nName=Google Chrome\n"
          f"Exec={work}/bin/stand-in-browser %U\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
    write(os.path.join(apps, "org.example.Reader.desktop"),
          f"[Desktop Entry]\nType=Application\nName=Reader\nExec={work}/bin/stand-in-opener %f\n"
          "MimeType=application/pdf;\n")
    # Debian's office package names its entries without a dot.
    write(os.path.join(apps, "libreoffice-writer.desktop"),
          f"[Desktop Entry]\nType=Application\nName=Writer\nExec={work}/bin/stand-in-opener %f\n"
          "MimeType=application/vnd.openxmlformats-officedocument.wordprocessingml.document;\n")
    write(os.path.join(config_home, "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/https=google-chrome.desktop\n"
          "application/pdf=org.example.Reader.desktop\n"
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document=libreoffice-writer.desktop\n")
    write(os.path.join(config_home, "google-chrome", "Local State"), json.dumps({"profile": {"info_cache": {
        "Profile 2": {"name": "Club"},
        "Default": {"name": "Personal", "profile_highlight_color": -16777216 + 0x2F6FED},
        "Profile 1": {"name": "Work", "default_avatar_fill_color": 255}}}}))

    now = int(time.time())
    onedrive = os.path.join(home, "OneDrive")
    write(os.path.join(onedrive, "Plan.docx"), "docx", now - 300)
    write(os.path.join(onedrive, "Reports", "Q3.pdf"), PDF, now - 200)
    write(os.path.join(onedrive, "Old.pdf"), PDF, now - 90 * 86400)  # changed long ago, used lately
    write(os.path.join(onedrive, "Ancient.pdf"), PDF, now - 90 * 86400)
    write(os.path.join(onedrive, ".Hidden.pdf"), PDF, now)
    write(os.path.join(onedrive, "~$Plan.docx"), "lock", now)
    write(os.path.join(onedrive, ".git", "Inside.pdf"), PDF, now)
    used = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now - 100))
    write(os.path.join(data_home, "recently-used.xbel"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<xbel version="1.0">\n'
          f'  <bookmark href="file://{onedrive}/Old.pdf" added="{used}" modified="{used}" visited="{used}"/>\n'
          '</xbel>\n')

    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    write(config, f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                  "updates: false\nsystem: false\nnext_meeting: false\nbrowser: auto\n"
                  "recent: {count: 10, days: 30}\n")
    dashboard = os.path.join(work, "dashboard")
    write(os.path.join(dashboard, "index.html"), "<!doctype html><title>test</title>\n")

    # A display for xdg-open, which opens files only inside a desktop session.
    display_file = os.path.join(work, "display")
    with open(display_file, "w") as fd:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                pass_fds=[fd.fileno()], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display = wait_for(lambda: open(display_file).read().strip(), 10)
    env["DISPLAY"] = ":" + display

    stderr = open(os.path.join(work, "stderr"), "w+")
    agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                             stdout=subprocess.DEVNULL, stderr=stderr)
    origin = f"http://127.0.0.1:{local_port}"
    ws = None
    try:
        check(bool(display), f"Xvfb gives a display (:{display})")
        ws = wait_for(lambda: _connect(origin), 10, step=0.1)
        check(ws is not None, "a dashboard connects")

        def state_where(predicate, timeout):
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                ws.settimeout(max(0.1, end - time.monotonic()))
                try:
                    message = json.loads(ws.recv())
                except websocket.WebSocketTimeoutException:
                    break
                if message.get("type") == "state" and predicate(message):
                    return message
            return None

        state = state_where(lambda m: len(m.get("recent", [])) == 3 and m.get("edge"), 10)
        check(state is not None, "the state lists the profiles and three recent documents")
        state = state or {}
        check(state.get("browser") == {"bundleID": "google-chrome", "name": "Chrome"},
              f"the default browser is followed ({state.get('browser')})")
        check(state.get("edge") == [{"folder": "Default", "name": "Personal", "colour": "#2f6fed"},
                                    {"folder": "Profile 1", "name": "Work", "colour": "#0000ff"},
                                    {"folder": "Profile 2", "name": "Club"}],
              f"the profiles in order with their colours ({state.get('edge')})")
        recent = [(r["name"], r["kind"], r["folder"], r.get("app"), r["used"]) for r in state.get("recent", [])]
        check(recent == [("Old", "pdf", "OneDrive", "org.example.Reader", now - 100),
                         ("Q3", "pdf", "Reports", "org.example.Reader", now - 200),
                         ("Plan", "docx", "OneDrive", "libreoffice-writer", now - 300)],
              f"recent documents newest first, the list's use date counting, with default apps ({recent})")

        actions = os.path.join(logs, "actions.log")
        ws.send(json.dumps({"type": "edge", "folder": "Profile 1"}))
        args = wait_for(lambda: file_lines(browser_args), 5)
        check(args == ["--profile-directory=Profile 1"], f"the browser's own command gets the profile folder ({args})")
        line = wait_for(lambda: [l[22:] for l in file_lines(actions) if "edge profile" in l], 3)
        check(line == ["local  edge profile Profile 1  ok (new window: Chrome was not running)"],
              f"the tap's action-log line ({line})")

        added = time.monotonic()
        write(os.path.join(onedrive, "Reports", "New.pdf"), PDF, now)
        state = state_where(lambda m: any(r["name"] == "New" for r in m.get("recent", [])), 9)
        took = time.monotonic() - added
        check(state is not None and state["recent"][0]["name"] == "New",
              f"a new document shows within the batching interval (took {took:.1f} s)")

        q3 = next((r for r in (state or {}).get("recent", []) if r["name"] == "Q3"), None)
        if q3:
            ws.send(json.dumps({"type": "recent", "id": q3["id"]}))
        got = wait_for(lambda: file_lines(opened), 5)
        check(got == [os.path.join(onedrive, "Reports", "Q3.pdf")], f"the opener's handler gets the file ({got})")
        line = wait_for(lambda: [l[22:] for l in file_lines(actions) if "recent open" in l], 3)
        check(line == ["local  recent open Q3.pdf  ok"], f"the open's action-log line ({line})")
        log = [l[22:] for l in file_lines(os.path.join(logs, "agent.log"))]
        check(any(l.startswith("Recent documents: ") and l.endswith(" found in 1 OneDrive folder(s)") for l in log),
              "the summary reaches the agent log")
    finally:
        if ws:
            ws.close()
        stop_cleanly(agent)
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        clean_up(stderr, work)
    tally("browser and recent documents")


def _connect(origin):
    try:
        return websocket.create_connection(origin.replace("http", "ws") + "/ws", origin=origin, timeout=5)
    except OSError:
        return None


main()
