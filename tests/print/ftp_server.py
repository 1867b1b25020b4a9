#!/usr/bin/python3
"""FTP server on 127.0.0.1 for the upload tests (pyftpdlib).

Usage: ftp_server.py ROOT USER PASSWORD [--mode normal|cut|cut-data|stall] [--port N]

Serves ROOT with the account USER/PASSWORD, writable only in ROOT/uploads, on a
free port (or port N), and prints "PORT <n>" once it listens. Modes:
  normal  stores what it receives;
  cut     closes both connections as soon as the first bytes of a file arrive;
  cut-data closes the data connection then, and reports the aborted transfer;
  stall   answers the upload command never, so the client waits in silence.
Prints "RECEIVED <name>" for every file stored. Runs until terminated.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--mode", default="normal", choices=["normal", "cut", "cut-data", "stall"])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    uploads = os.path.join(args.root, "uploads")
    os.makedirs(uploads, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, homedir=args.root, perm="el")
    authorizer.override_perm(args.user, uploads, "elw", recursive=True)

    class CuttingDTP(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if args.mode == "cut":
                self.cmd_channel.close()
            self.close()

        handle_read_event = handle_read

    class Handler(FTPHandler):
        def on_file_received(self, path):
            print("RECEIVED " + os.path.basename(path), flush=True)

        def ftp_STOR(self, file, mode="w"):
            if args.mode == "stall":
                return  # no reply, no data connection taken
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1  # answer a refused login at once
    if args.mode in ("cut", "cut-data"):
        Handler.dtp_handler = CuttingDTP
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
