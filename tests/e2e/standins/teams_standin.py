#!/usr/bin/python3
"""A stand-in for the meeting app's local control interface: a WebSocket server on
127.0.0.1:8124 speaking its protocol. It hands a client without a token a token refresh,
sends meeting updates when told, and reports what it sees on standard output, one line each:
"ready", "connected <request target>", "command <text>", "closed". Commands on standard
input, each answered "ok": "update <json state>", "big <json state>" (an update padded past
8192 bytes), "drop" (closes the client), "down" (stops listening), "up" (listens again), "quit"."""

import base64
import hashlib
import json
import socket
import sys
import threading

PORT = 8124
lock = threading.Lock()
state = {"listener": None, "client": None}


def say(line):
    with lock:
        print(line, flush=True)


def frame(text):
    data = text.encode()
    head = bytes([0x81])
    if len(data) <= 125:
        head += bytes([len(data)])
    else:
        head += bytes([126]) + len(data).to_bytes(2, "big")
    return head + data


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise ConnectionError
        data += part
    return data


def serve(client):
    head = b""
    while b"\r\n\r\n" not in head:
        part = client.recv(4096)
        if not part:
            return
        head += part
    lines = head.decode().split("\r\n")
    target = lines[0].split(" ")[1]
    key = next(l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:"))
    accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
    client.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
    state["client"] = client
    say("connected " + target)
    if "token=&" in target:
        client.sendall(frame(json.dumps({"tokenRefresh": "tok-standin-1"})))
    try:
        while True:
            b0, b1 = read_exactly(client, 2)
            length = b1 & 0x7F
            if length == 126:
                length = int.from_bytes(read_exactly(client, 2), "big")
            elif length == 127:
                length = int.from_bytes(read_exactly(client, 8), "big")
            mask = read_exactly(client, 4) if b1 & 0x80 else b"\0\0\0\0"
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exactly(client, length)))
            opcode = b0 & 0x0F
            if opcode == 0x8:
                break
            if opcode == 0x1:
                say("command " + payload.decode())
    except (ConnectionError, OSError):
        pass
    state["client"] = None
    client.close()
    say("closed")


def listen():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", PORT))
    server.listen(4)
    state["listener"] = server

    def accept():
        while True:
            try:
                client, _ = server.accept()
            except OSError:
                return
            serve(client)

    threading.Thread(target=accept, daemon=True).start()


def main():
    listen()
    say("ready")
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        client = state["client"]
        if command == "update" and client:
            client.sendall(frame(json.dumps({"meetingUpdate": json.loads(rest)})))
        elif command == "big" and client:
            client.sendall(frame(json.dumps({"meetingUpdate": json.loads(rest), "padding": "p" * 9000})))
        elif command == "drop" and client:
            client.shutdown(socket.SHUT_RDWR)
        elif command == "down":
            state["listener"].close()
        elif command == "up":
            listen()
        elif command == "quit":
            say("ok")
            return
        say("ok")


main()
