#!/usr/bin/python3
"""Key lights and the system figures through the real agent. Two network namespaces joined by a
veth pair on 10.213.<n>.0/24 (traffic stays inside them), each with a real avahi-daemon on a private
system bus. In the first, stand-in key lights answer the lights' HTTP interface and are published
as _elg._tcp; that side's address is also the other side's router. In the second runs the agent,
whose trusted network is that router. Checks: both lights are listed by their names, a brightness
tap arrives as the change body, a light that stops answering leaves after three polls, and the
system message comes every 2 s with figures that agree with /proc.

The agent counts only physical Ethernet, so in its namespace the veth end gets a sysfs entry of
its own with a device link (a tmpfs over that interface's sysfs folder).

Usage: lights_test.py <panelwick binary> <source dir>"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.join(SRC, "tests/e2e"))
from harness import check, failures, file_lines  # noqa: E402
from lights_rig import LightsNet, Unavailable, enter, wait_for  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_memory():
    figures = {}
    for line in file_lines("/proc/meminfo"):
        key, value = line.split(":", 1)
        figures[key] = int(value.split()[0]) * 1024
    return figures["MemTotal"], figures["MemTotal"] - figures["MemAvailable"]


def main():
    if os.geteuid() != 0 or not shutil.which("avahi-daemon"):
        print("skip: needs root and avahi-daemon to make network namespaces")
        return 0
    work = tempfile.mkdtemp(prefix="panelwick-lights-e2e-")
    try:
        rig = LightsNet(work)
    except Unavailable as e:
        print("skip: network namespaces cannot be made here: " + str(e))
        return 0
    ns_b = rig.ns_b
    try:
        rig.connect()
        check(rig.avahi("a"), "the lights' side has a running avahi-daemon")
        check(rig.avahi("b"), "the agent's side has a running avahi-daemon")

        puts = {}
        for name, port in (("Desk", 9123), ("Shelf", 9124)):
            puts[name] = os.path.join(work, f"puts-{name}")
            check(rig.light(name, port), f"the stand-in light {name} listens")

        home = os.path.join(work, "home")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_DATA_DIRS=os.path.join(work, "share"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), DBUS_SYSTEM_BUS_ADDRESS=rig.bus_b)
        for key in ("XDG_SESSION_ID", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(key, None)
        env["http_proxy"] = "http://127.0.0.1:9"  # never used for the lights
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        support = os.path.join(env["XDG_CONFIG_HOME"], "QVX-Panelwick")
        os.makedirs(support, mode=0o700)
        rig.trust(support)
        logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
        local_port, device_port = free_port(), free_port()
        config = os.path.join(work, "panelwick.yaml")
        with open(config, "w") as f:
            f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                    "updates: false\nsystem: true\nnext_meeting: false\nlights: {with_meetings: true}\n")
        dashboard = os.path.join(work, "dashboard")
        os.makedirs(dashboard)
        for name in ("index.html", "app.js", "style.css"):
            open(os.path.join(dashboard, name), "w").close()

        stderr = open(os.path.join(work, "agent.stderr"), "w")
        rig.agent([BIN, "--config", config, "--dashboard", dashboard],
                  env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

        agent_log = os.path.join(logs, "agent.log")
        found = wait_for(lambda: any(l.endswith("Lights: 2 found") for l in file_lines(agent_log)), 20, 0.1)
        check(found, "the agent finds both lights on the trusted network")
        if not found:
            print("\n".join(file_lines(agent_log)[-20:]))

        enter(ns_b)
        origin = f"http://127.0.0.1:{local_port}"
        ws = websocket.create_connection(f"ws://127.0.0.1:{local_port}/ws", origin=origin, timeout=5)
        first = json.loads(ws.recv())
        shown = [(l["name"], l["on"], l["brightness"]) for l in first.get("lights", [])]
        check(shown == [("Desk", False, 20), ("Shelf", False, 20)], f"the state lists the lights by name ({shown})")
        ids = {l["name"]: l["id"] for l in first.get("lights", [])}

        def messages(seconds, want=lambda m: True):
            got = []
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                ws.settimeout(max(0.05, end - time.monotonic()))
                try:
                    message = json.loads(ws.recv())
                except websocket.WebSocketTimeoutException:
                    break
                if want(message):
                    got.append((time.monotonic(), message))
            return got

        ws.send(json.dumps({"type": "light", "id": ids.get("Desk", ""), "brightness": 30, "on": True}))
        body = wait_for(lambda: file_lines(puts["Desk"]), 5)
        want = '{"numberOfLights":1,"lights":[{"on":1,"brightness":30,"temperature":213}]}'
        check(body and json.loads(body[-1]) == {"type": "application/json", "body": want},
              f"a brightness tap reaches the light as the change body ({body})")
        actions = os.path.join(logs, "actions.log")
        line = wait_for(lambda: [l[22:] for l in file_lines(actions) if "light" in l], 3)
        check(line == ["local  light Desk on brightness 30  ok"], f"the tap's action-log line ({line})")

        # A light that takes changes and never answers holds up no other change: the other
        # light's tap and a second tap on it go out at once.
        open(puts["Shelf"] + ".hang", "w").close()

        def bodies(name):
            return [json.loads(json.loads(l)["body"])["lights"][0].get("brightness") for l in file_lines(puts[name])]
        ws.send(json.dumps({"type": "light", "id": ids.get("Shelf", ""), "brightness": 40}))
        check(wait_for(lambda: bodies("Shelf") == [40], 3), f"the silent light gets its change ({bodies('Shelf')})")
        tapped = time.monotonic()
        ws.send(json.dumps({"type": "light", "id": ids.get("Desk", ""), "brightness": 50}))
        ws.send(json.dumps({"type": "light", "id": ids.get("Shelf", ""), "brightness": 60}))
        desk = wait_for(lambda: bodies("Desk")[-1:] == [50], 3)
        shelf = wait_for(lambda: bodies("Shelf") == [40, 60], 3)
        check(desk and shelf and time.monotonic() - tapped < 1.5,
              f"the other light's tap and a second tap on the silent one go out at once "
              f"({bodies('Desk')}, {bodies('Shelf')}, {time.monotonic() - tapped:.1f} s)")
        os.remove(puts["Shelf"] + ".hang")

        # Figures every 2 s that agree with /proc.
        samples = messages(6.5, lambda m: m.get("type") == "system")
        total, used = proc_memory()
        gaps = [round(b[0] - a[0], 2) for a, b in zip(samples, samples[1:])]
        check(len(samples) >= 3 and all(1.6 < g < 2.4 for g in gaps), f"a system message every 2 s (gaps {gaps})")
        if samples:
            s = samples[-1][1]["stats"] if "stats" in samples[-1][1] else samples[-1][1]
            with open("/proc/uptime") as f:
                uptime = float(f.read().split()[0])
            check(s.get("memoryTotal") == total, f"memory total is MemTotal ({s.get('memoryTotal')} vs {total})")
            check(abs(s.get("memoryUsed", 0) - used) < 0.05 * total, f"memory in use agrees ({s.get('memoryUsed')} vs {used})")
            check(0 <= s.get("cpu", -1) <= 100, f"cpu is a percentage ({s.get('cpu')})")
            check(abs(s.get("uptime", 0) - uptime) < 5, f"uptime agrees ({s.get('uptime')} vs {uptime:.0f})")
            st = os.statvfs(home)
            check(s.get("diskTotal") == st.f_blocks * st.f_frsize, "the home volume's size")
            check(s.get("os", "").split()[0] in open("/etc/os-release").read(), f"the system's name ({s.get('os')})")
            check(s.get("down", -1) >= 0 and s.get("up", -1) >= 0, "traffic rates")
            check(("battery" in s) == ("charging" in s), "battery and charging come together")

        # A light that stops answering (still announced) leaves at its third failed poll.
        rig.stop("light Shelf")
        t0 = time.monotonic()
        states = messages(14, lambda m: m.get("type") == "state")
        gone = [t - t0 for t, m in states if [l["name"] for l in m.get("lights", [])] == ["Desk"]]
        check(bool(gone) and 5.5 < gone[0] < 12.5, f"a silent light leaves after three polls ({gone[:1]})")
        ws.close()
    finally:
        rig.close()
        if failures:
            print("kept for a look: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + ", ".join(failures) if failures else "all lights checks passed")
    return 1 if failures else 0


sys.exit(main())
