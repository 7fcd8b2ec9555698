#!/usr/bin/python3
"""A dashboard's side of the server, for end-to-end tests: an independent WebSocket client
(websocket-client) and a TLS client that sends its request in pieces. Prints one JSON object
per line of what it saw; the test reads them."""

import json
import socket
import ssl
import sys
import time

import websocket
from websocket import ABNF


def say(**what):
    print(json.dumps(what), flush=True)


def connect(url, origin):
    return websocket.create_connection(url, origin=origin, timeout=5)


def ended(ws):
    """True when the server has closed the connection and nothing more arrives."""
    try:
        return ws.sock.recv(1) == b""
    except OSError:
        return True


def session(url, origin):
    ws = connect(url, origin)
    say(first=ws.recv())
    ws.ping("abc")
    opcode, frame = ws.recv_data_frame(True)
    say(pong=frame.data.decode(), opcode=opcode)
    ws.send("hello")
    say(reply=ws.recv())
    ws.send_frame(ABNF.create_frame(b"", ABNF.OPCODE_CLOSE))
    frame = ws.recv_frame()
    say(close=frame.opcode == ABNF.OPCODE_CLOSE, payload=frame.data.hex(), ended=ended(ws))


def unmasked(url, origin):
    ws = connect(url, origin)
    say(first=ws.recv())
    frame = ABNF(fin=1, opcode=ABNF.OPCODE_TEXT, mask=0, data=b"unmasked")
    ws.sock.sendall(frame.format())
    try:
        rest = ws.sock.recv(100)
    except OSError:
        rest = b""
    say(after=rest.hex(), ended=rest == b"" or ended(ws))


def listen(url, origin, count):
    sessions = []
    for _ in range(count):
        ws = connect(url, origin)
        ws.recv()
        sessions.append(ws)
    say(ready=count)
    say(got=[ws.recv() for ws in sessions])


def pair_in_two_reads(address, port, host, ca, body):
    context = ssl.create_default_context(cafile=ca)
    raw = socket.create_connection((address, port), timeout=5)
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    tls = context.wrap_socket(raw, server_hostname=host)
    head = (f"POST /pair HTTP/1.1\r\nHost: {host}:{port}\r\nOrigin: https://{host}:{port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
    tls.sendall((head + body[:10]).encode())
    time.sleep(0.3)
    tls.sendall(body[10:].encode())
    answer = b""
    while True:
        try:
            data = tls.recv(4096)
        except (ssl.SSLError, OSError):
            break
        if not data:
            break
        answer += data
    say(response=answer.decode(errors="replace"))


def paired_session(address, port, host, cookie, ca):
    # The name does not resolve here: the TLS connection is made by hand and handed over.
    context = ssl.create_default_context(cafile=ca)
    tls = context.wrap_socket(socket.create_connection((address, port), timeout=5), server_hostname=host)
    ws = websocket.create_connection(f"wss://{host}:{port}/ws", origin=f"https://{host}:{port}",
                                     cookie=cookie, socket=tls, timeout=5)
    say(first=ws.recv())
    ws.send("from the tablet")
    say(reply=ws.recv())
    ws.close()


class Dashboard:
    """One dashboard's WebSocket, keeping the latest state message."""

    def __init__(self, origin):
        self.ws = websocket.create_connection(origin.replace("http", "ws") + "/ws", origin=origin, timeout=1)
        self.state = None

    def until(self, predicate, timeout):
        """Reads messages until the latest state satisfies `predicate`; that state, or None."""
        end = time.monotonic() + timeout
        while True:
            if self.state is not None and predicate(self.state):
                return self.state
            if time.monotonic() > end:
                return None
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                continue
            if message.get("type") == "state":
                self.state = message

    def send(self, **message):
        self.ws.send(json.dumps(message))


def main(argv):
    what = argv[1]
    if what == "session":
        session(argv[2], argv[3])
    elif what == "unmasked":
        unmasked(argv[2], argv[3])
    elif what == "listen":
        listen(argv[2], argv[3], int(argv[4]))
    elif what == "pair-in-two-reads":
        pair_in_two_reads(argv[2], int(argv[3]), argv[4], argv[5], argv[6])
    elif what == "paired-session":
        paired_session(argv[2], int(argv[3]), argv[4], argv[5], argv[6])
    else:
        raise SystemExit(f"unknown scenario {what}")


if __name__ == "__main__":
    main(sys.argv)
