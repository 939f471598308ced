#!/usr/bin/python3
"""The sample upload server for tests and the demo: an FTP server on 127.0.0.1 only.

It serves a root folder holding "dirsf" and "dirtro" (made when missing) for one account, logs every
command it receives (the password masked) and can misbehave on purpose:

  normal        log-in, change folder and store work
  refuse-login  every log-in is answered 530
  read-only     log-in works, STOR is refused (550)
  no-folder     "dirsf" and "dirtro" are removed, so changing into them fails
  stall         log-in works, then the server never answers a command again
  slow          like normal, but stored data is taken at 16 KiB/s (to watch an upload's progress)
  no-epsv       like normal, but EPSV is unknown (500), so a passive client must fall back to PASV
  hold-port     like normal, but an active-mode request (PORT, EPRT) is answered, and the connection
                back made, only once the file given with --release exists: a test's stand-in for a
                local thief connects to the announced port first

The port it listens on (a free one unless --port is given) is printed on standard output and, with
--port-file, written to that file once the server is ready. Runs with the system Python and Debian's
python3-pyftpdlib. Stop it with SIGTERM.
"""

import argparse
import logging
import os
import shutil

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

import serving

MODES = ("normal", "refuse-login", "read-only", "no-folder", "stall", "slow", "no-epsv", "hold-port")
FOLDERS = ("dirsf", "dirtro")


def make_handler(mode, log_path, release_path):
    class Handler(FTPHandler):
        stalled = False

        def _when_released(self, line, cmd, arg):
            if os.path.exists(release_path):
                super().pre_process_command(line, cmd, arg)
            else:
                self.ioloop.call_later(0.02, self._when_released, line, cmd, arg)

        def _log(self, text):
            if log_path:
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(text + "\n")

        def on_connect(self):
            self._log("<connect>")

        def on_disconnect(self):
            self._log("<disconnect>")

        def pre_process_command(self, line, cmd, arg):
            self._log("PASS ****" if cmd == "PASS" else line)
            if self.stalled:
                return  # swallow the command: the client hears nothing, ever
            if mode == "stall" and self.authenticated:
                self.stalled = True
                self._log("<stalled>")
                return
            if mode == "no-epsv" and cmd == "EPSV":
                self.respond("500 Command \"EPSV\" not understood.")
                return
            if mode == "hold-port" and cmd in ("PORT", "EPRT"):
                self._when_released(line, cmd, arg)
                return
            super().pre_process_command(line, cmd, arg)

    Handler.banner = "Pexa sample upload server ready."
    # A data connection comes from the address of the client's own control connection, or is refused.
    Handler.permit_foreign_addresses = False
    if mode == "slow":
        class Slow(ThrottledDTPHandler):
            read_limit = 16 * 1024

        Handler.dtp_handler = Slow
    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder served; dirsf and dirtro are made in it")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--mode", choices=MODES, default="normal")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="the port is written here once the server listens")
    parser.add_argument("--log", help="every received command is appended here")
    parser.add_argument("--release", help="hold-port: PORT and EPRT wait until this file exists")
    options = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)  # the command log is the record; keep stderr quiet

    root = os.path.abspath(options.root)
    for folder in FOLDERS:
        path = os.path.join(root, folder)
        if options.mode == "no-folder":
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.makedirs(path, exist_ok=True)

    if options.mode == "refuse-login":
        class Refusing(DummyAuthorizer):
            def validate_authentication(self, username, password, handler):
                raise AuthenticationFailed("Login refused.")

        authorizer = Refusing()
    else:
        authorizer = DummyAuthorizer()
    # e: change folder, l: list, r: read; w: store (not for the read-only account).
    permissions = "elr" if options.mode == "read-only" else "elrw"
    authorizer.add_user(options.user, options.password, root, perm=permissions)

    if options.mode == "hold-port" and not options.release:
        parser.error("hold-port needs --release")
    handler = make_handler(options.mode, options.log, options.release)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", options.port), handler)
    port = server.socket.getsockname()[1]

    serving.end_at_sigterm()
    serving.announce_port(port, options.port_file)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
