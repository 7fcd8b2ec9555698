"""Two network namespaces for the key-light tests, each process started here stopped by its saved
pid: a veth pair on 10.213.<n>.0/24 (traffic stays inside them), each side with a real avahi-daemon
on a private system bus. The first side holds stand-in key lights published as _elg._tcp and is
also the second side's router; the agent runs in the second side, trusting that router."""

import ctypes
import json
import os
import shlex
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.realpath(__file__))
PY = "/usr/bin/python3"


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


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


def enter(namespace):
    """Moves this process's sockets from here on into the namespace."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/" + namespace, os.O_RDONLY)
    if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
        raise OSError(ctypes.get_errno(), "setns")
    os.close(fd)


class Unavailable(Exception):
    """The namespaces cannot be made on this machine."""


class LightsNet:
    def __init__(self, work):
        self.work = work
        self.processes = []  # (name, Popen or pid), stopped in reverse order
        tag = str(os.getpid() % 100000)
        self.ns_a, self.ns_b = "pwla" + tag, "pwlb" + tag
        self.veth_a, self.veth_b = "pwa" + tag, "pwb" + tag
        self.net = f"10.213.{os.getpid() % 250}"
        self.made = []
        try:
            for ns in (self.ns_a, self.ns_b):
                run("ip", "netns", "add", ns)
                self.made.append(ns)
        except subprocess.CalledProcessError as e:
            self.close()
            raise Unavailable(e.stderr.strip()) from None

    def connect(self):
        """The veth pair, addresses and the agent's side's route through the lights' side."""
        net = self.net
        run("ip", "link", "add", self.veth_a, "netns", self.ns_a, "type", "veth", "peer", "name", self.veth_b,
            "netns", self.ns_b)
        for ns, veth, host in ((self.ns_a, self.veth_a, 1), (self.ns_b, self.veth_b, 2)):
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "addr", "add", f"{net}.{host}/24", "dev", veth)
            run("ip", "-n", ns, "link", "set", veth, "up", "multicast", "on")
        self.router_mac = json.loads(run("ip", "-n", self.ns_a, "-j", "link", "show", self.veth_a))[0]["address"]
        run("ip", "-n", self.ns_b, "route", "add", "default", "via", f"{net}.1")
        run("ip", "-n", self.ns_b, "neigh", "replace", f"{net}.1", "lladdr", self.router_mac, "dev", self.veth_b,
            "nud", "permanent")
        self.bus_a = self.system_bus(os.path.join(self.work, "a"))
        self.bus_b = self.system_bus(os.path.join(self.work, "b"))

    def start(self, name, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.processes.append((name, p))
        return p

    def stop(self, name):
        for n, p in self.processes:
            if n == name and not isinstance(p, int) and p.poll() is None:
                p.terminate()
                p.wait()

    def agent(self, args, **kw):
        """Starts the agent on its side. It counts only physical Ethernet, so there the veth end gets
        a sysfs entry of its own with a device link (a tmpfs over that interface's sysfs folder)."""
        d, work, veth = f"/sys/class/net/{self.veth_b}", self.work, self.veth_b
        fake = (f"d=$(readlink -f {d}) && mkdir -p {work}/sysfs && cp $d/type $d/ifindex $d/address {work}/sysfs/ "
                f"&& mount -t tmpfs sysfs-{veth} $d && cp {work}/sysfs/* $d/ && mkdir $d/device && ")
        return self.start("agent", ["ip", "netns", "exec", self.ns_b, "sh", "-c",
                                    fake + "exec " + " ".join(shlex.quote(a) for a in args)], **kw)

    def system_bus(self, folder):
        os.makedirs(folder)
        path = os.path.join(folder, "sysbus")
        with open(os.path.join(folder, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG.format(path=path))
        pid = run("dbus-daemon", "--config-file=" + os.path.join(folder, "bus.conf"), "--fork", "--print-pid")
        self.processes.append(("dbus " + folder, int(pid.split()[0])))
        return "unix:path=" + path

    def avahi(self, side):
        """Starts avahi-daemon on side "a" or "b"; true once it runs."""
        namespace, interface, bus = ((self.ns_a, self.veth_a, self.bus_a) if side == "a"
                                     else (self.ns_b, self.veth_b, self.bus_b))
        folder = os.path.join(self.work, side)
        conf = os.path.join(folder, "avahi-daemon.conf")
        with open(conf, "w") as f:
            f.write(AVAHI_CONFIG.format(interface=interface))
        log = open(os.path.join(folder, "avahi.log"), "w")
        self.start("avahi " + namespace,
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

    def light(self, name, port):
        """A stand-in light on the lights' side, published; true once it listens. Its change bodies
        go to puts-<name> in the work folder."""
        puts = os.path.join(self.work, f"puts-{name}")
        light = self.start("light " + name, ["ip", "netns", "exec", self.ns_a, PY, os.path.join(HERE, "standins", "key_light.py"),
                                             f"{self.net}.1", str(port), name, puts],
                           stdout=subprocess.PIPE, text=True)
        ready = light.stdout.readline().strip() == "ready"
        self.start("publish " + name, ["avahi-publish-service", f"Key Light {name}", "_elg._tcp", str(port)],
                   env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus_a), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        return ready

    def trust(self, support):
        """Makes the lights' side the agent's trusted network in its support folder."""
        with open(os.path.join(support, "networks.json"), "w") as f:
            json.dump([{"router": self.router_mac, "label": "Test network"}], f)

    def close(self):
        for name, p in reversed(self.processes):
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
        self.processes = []
        for ns in self.made:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        self.made = []


if __name__ == "__main__":
    raise SystemExit("a helper module, not a test")
