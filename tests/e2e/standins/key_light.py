#!/usr/bin/python3
"""A stand-in key light: the lights' HTTP interface on one address and port. GET
/elgato/accessory-info gives its display name, GET /elgato/lights its state, PUT /elgato/lights
sets it; each PUT body is appended as one line to the log file. While a file named as the log
with ".hang" after it exists, a PUT is logged and never answered. Prints "ready" once listening.

Usage: key_light.py <address> <port> <display name> <log file>"""

import http.server
import json
import os
import sys
import time

ADDRESS, PORT, NAME, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
state = {"on": 0, "brightness": 20, "temperature": 213}


class Light(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/elgato/accessory-info":
            self.answer({"productName": "Key Light", "firmwareVersion": "1.0.3", "displayName": NAME,
                         "features": ["lights"]})
        elif self.path == "/elgato/lights":
            self.answer({"numberOfLights": 1, "lights": [state]})
        else:
            self.send_error(404)

    def do_PUT(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        with open(LOG, "a") as f:
            f.write(json.dumps({"type": self.headers.get("Content-Type"), "body": body}) + "\n")
        if os.path.exists(LOG + ".hang"):
            time.sleep(3600)
            return
        if self.path != "/elgato/lights":
            self.send_error(404)
            return
        sent = json.loads(body)["lights"][0]
        state.update({k: sent[k] for k in ("on", "brightness", "temperature") if k in sent})
        self.answer({"numberOfLights": 1, "lights": [state]})

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer((ADDRESS, PORT), Light)
print("ready", flush=True)
server.serve_forever()
