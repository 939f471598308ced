#!/usr/bin/python3
"""The update server for tests and the demo: plain HTTP on 127.0.0.1 only.

It serves a root folder holding "ver", "data" and "upsoft" (made when missing) with GET, every body with
a correct Content-Length, and logs every request (path and headers, one JSON object a line). It can
misbehave on purpose, for every path or for the paths that match a shell pattern:

  --fault no-length[@PATH]        the body is sent without a Content-Length; the connection's end ends it
  --fault wrong-length=N[@PATH]   the announced length is the true one plus N (N may be negative)
  --fault missing[@PATH]          the file is answered with 404
  --fault stall=N[@PATH]          N bytes of the body are sent, then nothing more, ever
  --fault drip=N[@PATH]           the body is sent N bytes a second

The same rules can be changed while the server runs through --control FILE: a JSON list of objects
{"fault": "stall", "value": 10, "path": "/data/*"}, read again for every request (a missing or empty
file means no rules). The command line's rules come first.

The port it listens on (a free one unless --port is given) is printed on standard output and, with
--port-file, written to that file once the server is ready. Runs with the system Python alone. Stop it
with SIGTERM.
"""

import argparse
import fnmatch
import http.server
import json
import os
import posixpath
import threading
import urllib.parse

import serving

FOLDERS = ("ver", "data", "upsoft")
FAULTS = ("no-length", "wrong-length", "missing", "stall", "drip")
STOP = threading.Event()  # set at SIGTERM: stalled answers end with the server


def parse_fault(text):
    """'stall=10@/data/*' -> {"fault": "stall", "value": 10, "path": "/data/*"}"""
    rule, _, path = text.partition("@")
    name, _, value = rule.partition("=")
    if name not in FAULTS:
        raise argparse.ArgumentTypeError(f"unknown fault {name!r}")
    if (name in ("wrong-length", "stall", "drip")) != (value != ""):
        raise argparse.ArgumentTypeError(f"fault {name!r} takes a number exactly when it needs one")
    return {"fault": name, "value": int(value) if value else 0, "path": path or "*"}


def make_handler(root, fixed_rules, control, log_path):
    log_lock = threading.Lock()

    def rules():
        found = list(fixed_rules)
        if control and os.path.exists(control):
            with open(control, encoding="utf-8") as source:
                text = source.read().strip()
            if text:
                found.extend(json.loads(text))
        return found

    class Handler(http.server.BaseHTTPRequestHandler):
        # HTTP/1.0: one request per connection, so a body without a length ends with the connection.
        protocol_version = "HTTP/1.0"
        server_version = "PexaUpdateServer/1.0"

        def log_message(self, format, *args):  # the request log is the record; keep stderr quiet
            pass

        def record(self, path):
            if not log_path:
                return
            entry = {"path": path, "headers": dict(self.headers.items())}
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def local_file(self, path):
            # Only files below the root, named by clean relative paths.
            parts = [part for part in posixpath.normpath(path).split("/") if part]
            if any(part in (".", "..") for part in parts):
                return None
            candidate = os.path.join(root, *parts)
            return candidate if os.path.isfile(candidate) else None

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            self.record(path)
            faults = {}
            for rule in rules():
                if fnmatch.fnmatchcase(path, rule.get("path", "*")):
                    faults.setdefault(rule["fault"], rule.get("value", 0))
            file = self.local_file(path)
            if file is None or "missing" in faults:
                self.send_error(404, "Not Found")
                return
            with open(file, "rb") as source:
                body = source.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "no-length" not in faults:
                self.send_header("Content-Length", str(len(body) + faults.get("wrong-length", 0)))
            self.end_headers()
            if "stall" in faults:
                self.wfile.write(body[: faults["stall"]])
                self.wfile.flush()
                STOP.wait()
                return
            if "drip" in faults:
                step = max(1, faults["drip"])
                for start in range(0, len(body), step):
                    self.wfile.write(body[start : start + step])
                    self.wfile.flush()
                    if STOP.wait(1):
                        return
                return
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder served; ver, data and upsoft are made in it")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="the port is written here once the server listens")
    parser.add_argument("--log", help="every request (path and headers) is appended here as JSON")
    parser.add_argument("--fault", type=parse_fault, action="append", default=[],
                        help="MODE[=N][@PATH]: " + ", ".join(FAULTS))
    parser.add_argument("--control", help="JSON file of further fault rules, read for every request")
    options = parser.parse_args()

    root = os.path.abspath(options.root)
    for folder in FOLDERS:
        os.makedirs(os.path.join(root, folder), exist_ok=True)

    handler = make_handler(root, options.fault, options.control, options.log)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler)
    server.daemon_threads = True  # a stalled answer never holds the end of the server
    port = server.server_address[1]

    serving.end_at_sigterm(STOP.set)
    serving.announce_port(port, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
