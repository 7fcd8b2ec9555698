#!/usr/bin/python3
"""A small HTTPS server for the update tests.

usage: https_server.py <cert.pem> <key.pem> <routes.json> <log file>

Listens on a free loopback port and prints it on the first line of standard output.
routes.json maps a path to an answer:
  {"status": 200, "headers": {"Location": "..."}, "body": "text",
   "repeat": 1, "length": n, "endless": false, "stallAfter": n}
"body" is sent "repeat" times; "length" overrides Content-Length (absent: the true length;
-1: none, the body ends with the connection); "endless" streams the body for ever;
"stallAfter" sends that many bytes of the body and then nothing. Each request is logged as
one JSON line with its path, Host and User-Agent, and, when it ends, how many body bytes
went out and whether the client hung up first.
"""
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

cert, key, routes_file, log_file = sys.argv[1:5]
log_lock = threading.Lock()


def log(entry):
    with log_lock, open(log_file, "a") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(routes_file) as f:
            routes = json.load(f)
        route = routes.get(self.path, {"status": 404, "body": "not here"})
        body = route.get("body", "").encode()
        repeat = route.get("repeat", 1)
        endless = route.get("endless", False)
        stall = route.get("stallAfter")
        length = route.get("length", len(body) * repeat)
        entry = {"path": self.path, "host": self.headers.get("Host"), "ua": self.headers.get("User-Agent"),
                 "headers": sorted(self.headers.keys())}
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if length >= 0 and not endless:
            self.send_header("Content-Length", str(length))
        else:
            self.close_connection = True
        self.send_header("Connection", "close")
        self.end_headers()
        sent, hung_up = 0, False
        try:
            chunks = iter(lambda: body, None) if endless else iter([body] * repeat)
            for chunk in chunks:
                if stall is not None and sent + len(chunk) >= stall:
                    self.wfile.write(chunk[: stall - sent])
                    self.wfile.flush()
                    sent = stall
                    time.sleep(30)
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
                if endless and sent > 50_000_000:
                    break
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            hung_up = True
        entry.update(sent=sent, hungUp=hung_up)
        log(entry)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
