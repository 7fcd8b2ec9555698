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

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
PY = "/usr/bin/python3"
failures = []
processes = []  # (name, Popen), stopped in reverse order


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def start(name, args, **kw):
    p = subprocess.Popen(args, **kw)
    processes.append((name, p))
    return p


def lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
allow-interfaces={interface}
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
[reflector]
[rlimits]
"""


def system_bus(folder):
    os.makedirs(folder)
    path = os.path.join(folder, "sysbus")
    with open(os.path.join(folder, "bus.conf"), "w") as f:
        f.write(BUS_CONFIG.format(path=path))
    pid = run("dbus-daemon", "--config-file=" + os.path.join(folder, "bus.conf"), "--fork", "--print-pid")
    processes.append(("dbus " + folder, int(pid.split()[0])))
    return "unix:path=" + path


def avahi(namespace, folder, interface, bus):
    conf = os.path.join(folder, "avahi-daemon.conf")
    with open(conf, "w") as f:
        f.write(AVAHI_CONFIG.format(interface=interface))
    log = open(os.path.join(folder, "avahi.log"), "w")
    start("avahi " + namespace,
          ["ip", "netns", "exec", namespace, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus, "sh", "-c",
           "mount -t tmpfs run /run && mkdir /run/avahi-daemon && "
           f"exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f {conf}"],
          stdout=log, stderr=subprocess.STDOUT)

    def running():
        try:
            out = run("dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                      "org.freedesktop.Avahi.Server.GetState")
            return "int32 2" in out
        except subprocess.CalledProcessError:
            return False
    return wait_for(running, 10, 0.1)


def enter(namespace):
    """Moves this process's sockets from here on into the namespace."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/" + namespace, os.O_RDONLY)
    if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
        raise OSError(ctypes.get_errno(), "setns")
    os.close(fd)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_memory():
    figures = {}
    for line in lines("/proc/meminfo"):
        key, value = line.split(":", 1)
        figures[key] = int(value.split()[0]) * 1024
    return figures["MemTotal"], figures["MemTotal"] - figures["MemAvailable"]


def main():
    if os.geteuid() != 0 or not shutil.which("avahi-daemon"):
        print("skip: needs root and avahi-daemon to make network namespaces")
        return 0
    work = tempfile.mkdtemp(prefix="panelwick-lights-e2e-")
    tag = str(os.getpid() % 100000)
    ns_a, ns_b = "pwla" + tag, "pwlb" + tag
    veth_a, veth_b = "pwa" + tag, "pwb" + tag
    net = f"10.213.{os.getpid() % 250}"
    try:
        run("ip", "netns", "add", ns_a)
        run("ip", "netns", "add", ns_b)
    except subprocess.CalledProcessError as e:
        print("skip: network namespaces cannot be made here: " + e.stderr.strip())
        return 0
    try:
        run("ip", "link", "add", veth_a, "netns", ns_a, "type", "veth", "peer", "name", veth_b, "netns", ns_b)
        for ns, veth, host in ((ns_a, veth_a, 1), (ns_b, veth_b, 2)):
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "addr", "add", f"{net}.{host}/24", "dev", veth)
            run("ip", "-n", ns, "link", "set", veth, "up", "multicast", "on")
        router_mac = json.loads(run("ip", "-n", ns_a, "-j", "link", "show", veth_a))[0]["address"]
        run("ip", "-n", ns_b, "route", "add", "default", "via", f"{net}.1")
        run("ip", "-n", ns_b, "neigh", "replace", f"{net}.1", "lladdr", router_mac, "dev", veth_b, "nud", "permanent")

        bus_a = system_bus(os.path.join(work, "a"))
        bus_b = system_bus(os.path.join(work, "b"))
        check(avahi(ns_a, os.path.join(work, "a"), veth_a, bus_a), "the lights' side has a running avahi-daemon")
        check(avahi(ns_b, os.path.join(work, "b"), veth_b, bus_b), "the agent's side has a running avahi-daemon")

        puts = {}
        for name, port in (("Desk", 9123), ("Shelf", 9124)):
            puts[name] = os.path.join(work, f"puts-{name}")
            light = start("light " + name, ["ip", "netns", "exec", ns_a, PY, os.path.join(SRC, "tests/e2e/key_light.py"),
                                            f"{net}.1", str(port), name, puts[name]],
                          stdout=subprocess.PIPE, text=True)
            check(light.stdout.readline().strip() == "ready", f"the stand-in light {name} listens")
            start("publish " + name, ["avahi-publish-service", f"Key Light {name}", "_elg._tcp", str(port)],
                  env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus_a), stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)

        home = os.path.join(work, "home")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_DATA_DIRS=os.path.join(work, "share"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), DBUS_SYSTEM_BUS_ADDRESS=bus_b)
        for key in ("XDG_SESSION_ID", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(key, None)
        env["http_proxy"] = "http://127.0.0.1:9"  # never used for the lights
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        support = os.path.join(env["XDG_CONFIG_HOME"], "QVX-Panelwick")
        os.makedirs(support, mode=0o700)
        with open(os.path.join(support, "networks.json"), "w") as f:
            json.dump([{"router": router_mac, "label": "Test network"}], f)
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

        # The veth end as the agent sees it: an Ethernet interface on a device of its own.
        sysfs = f"/sys/class/net/{veth_b}"
        fake = (f"d=$(readlink -f {sysfs}) && mkdir -p {work}/sysfs && cp $d/type $d/ifindex $d/address {work}/sysfs/ "
                f"&& mount -t tmpfs sysfs-{veth_b} $d && cp {work}/sysfs/* $d/ && mkdir $d/device && ")
        stderr = open(os.path.join(work, "agent.stderr"), "w")
        agent = start("agent", ["ip", "netns", "exec", ns_b, "sh", "-c",
                                fake + f"exec {BIN} --config {config} --dashboard {dashboard}"],
                      env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

        agent_log = os.path.join(logs, "agent.log")
        found = wait_for(lambda: any(l.endswith("Lights: 2 found") for l in lines(agent_log)), 20, 0.1)
        check(found, "the agent finds both lights on the trusted network")
        if not found:
            print("\n".join(lines(agent_log)[-20:]))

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
        body = wait_for(lambda: lines(puts["Desk"]), 5)
        want = '{"numberOfLights":1,"lights":[{"on":1,"brightness":30,"temperature":213}]}'
        check(body and json.loads(body[-1]) == {"type": "application/json", "body": want},
              f"a brightness tap reaches the light as the change body ({body})")
        actions = os.path.join(logs, "actions.log")
        line = wait_for(lambda: [l[22:] for l in lines(actions) if "light" in l], 3)
        check(line == ["local  light Desk on brightness 30  ok"], f"the tap's action-log line ({line})")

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
        for name, p in processes:
            if name == "light Shelf":
                p.terminate()
                p.wait()
        t0 = time.monotonic()
        states = messages(14, lambda m: m.get("type") == "state")
        gone = [t - t0 for t, m in states if [l["name"] for l in m.get("lights", [])] == ["Desk"]]
        check(bool(gone) and 5.5 < gone[0] < 12.5, f"a silent light leaves after three polls ({gone[:1]})")
        ws.close()
    finally:
        for name, p in reversed(processes):
            if isinstance(p, int):
                try:
                    os.kill(p, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            elif p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for ns in (ns_a, ns_b):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        if failures:
            print("kept for a look: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + ", ".join(failures) if failures else "all lights checks passed")
    return 1 if failures else 0


sys.exit(main())
