"""Real desktop services for the media tests, each started here and stopped by its saved pid:
a private session bus (no service directories, so nothing starts on demand), a PulseAudio
server with a null sink on a private socket, and stand-in MPRIS players."""

import os
import struct
import subprocess
import sys
import zlib

from harness import stop, wait_for

HERE = os.path.dirname(os.path.realpath(__file__))
PYTHON = "/usr/bin/python3"


class SessionBus:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        config = os.path.join(folder, "session.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:path={folder}/bus</listen>'
                    '<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                                      "--print-address=1"], stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise SystemExit("the session bus did not start")

    def close(self):
        stop(self.proc)


class PulseAudio:
    def __init__(self, folder):
        home, run = os.path.join(folder, "home"), os.path.join(folder, "run")
        os.makedirs(home, exist_ok=True)
        os.makedirs(run, mode=0o700, exist_ok=True)
        socket_path = os.path.join(folder, "pulse.sock")
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(folder, "pulse.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--log-target=stderr", "-L", "module-null-sink sink_name=test_sink",
             "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1"],
            env=env, stdout=self.log, stderr=self.log)
        self.server = f"unix:{socket_path}"
        self.env = dict(os.environ, PULSE_SERVER=self.server)
        if not wait_for(lambda: self.pactl("info") is not None, 10):
            raise SystemExit("pulseaudio did not start")

    def pactl(self, *args):
        done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=5)
        return done.stdout if done.returncode == 0 else None

    def volume(self):
        """The default sink's volume in percent, as pactl reports it (first channel)."""
        out = self.pactl("get-sink-volume", "@DEFAULT_SINK@") or ""
        for word in out.split():
            if word.endswith("%"):
                return int(word[:-1])
        return None

    def close(self):
        stop(self.proc)
        self.log.close()


class StandIn:
    def __init__(self, bus_address, name, identity, desktop, folder, silent=False):
        self.calls_file = os.path.join(folder, f"{name}.calls")
        open(self.calls_file, "w").close()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "standins", "mpris_player.py"), name, identity, desktop,
                                      self.calls_file] + (["silent"] if silent else []), env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise SystemExit(f"stand-in player {name} did not start")

    def tell(self, **order):
        import json
        self.proc.stdin.write(json.dumps(order) + "\n")
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != "ok":
            raise SystemExit("stand-in player did not answer")

    def calls(self):
        with open(self.calls_file) as f:
            return [line.strip() for line in f]

    def close(self):
        try:
            self.tell(quit=True)
            self.proc.wait(timeout=5)
        except (SystemExit, BrokenPipeError, ValueError, subprocess.TimeoutExpired):
            pass
        stop(self.proc)


def png(width, height, rgba):
    """A PNG of one colour, 8-bit RGBA."""
    row = b"\x00" + bytes(rgba) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def jpeg_size(data):
    """(width, height) from a JPEG's frame header; None when it is not a JPEG."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None


if __name__ == "__main__":
    sys.exit("a helper module, not a test")
