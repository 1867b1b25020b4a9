#!/usr/bin/python3
"""FTP server on 127.0.0.1 for the dispatch tests (pyftpdlib), well-behaved or faulty.

Usage: ftp_server.py ROOT USER PASSWORD [--mode MODE] [--after BYTES] [--hold S] [--rate BPS] [--port N]

Serves ROOT with the account USER/PASSWORD, which may list, write, rename and delete
only in ROOT/uploads, on a free port (or port N). Prints "CA <path>" in the TLS modes
(the authority that signed the server's certificate), then "PORT <n>" once it listens.
Modes (a fault strikes once a file has received --after bytes):
  normal        stores what it receives;
  slow          reads every file at --rate bytes per second;
  gone          the whole server exits at once, as a machine that goes down;
  stall         stops reading the file, keeping every connection open;
  full          answers 552 (no room left) and drops the data connection;
  early         closes the data connection and answers 226 as if all had come;
  hold          stores the file whole and holds its 226 for --hold seconds;
  tls           offers TLS (AUTH TLS) with a certificate of its own authority;
  tls-required  the same, and takes no login and no data in the clear.
Prints "AUTH <arg>" for every AUTH command and "RECEIVED <name> tls|clear" for every
file stored whole. Runs until terminated.
"""

import argparse
import logging
import os
import subprocess
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_certificate(directory):
    """An authority and a certificate for 127.0.0.1 signed by it; returns (ca, cert, key)."""
    ca_key, ca = os.path.join(directory, "ca-key.pem"), os.path.join(directory, "ca.pem")
    key, csr, cert = (os.path.join(directory, n) for n in ("key.pem", "server.csr", "cert.pem"))
    ext = os.path.join(directory, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=Test order drop authority", "-keyout", ca_key,
                    "-out", ca], **quiet)
    subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-days", "2", "-extfile", ext, "-out", cert], **quiet)
    return ca, cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "slow", "gone", "stall", "full", "early", "hold", "tls", "tls-required"])
    parser.add_argument("--after", type=int, default=32768)
    parser.add_argument("--hold", type=float, default=5.0)
    parser.add_argument("--rate", type=int, default=65536)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    mode = args.mode
    tls = mode in ("tls", "tls-required")

    uploads = os.path.join(args.root, "uploads")
    os.makedirs(uploads, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, homedir=args.root, perm="el")
    authorizer.override_perm(args.user, uploads, "elwfd", recursive=True)

    if tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base_handler, base_dtp = TLS_FTPHandler, TLS_DTPHandler
    else:
        base_handler, base_dtp = FTPHandler, (ThrottledDTPHandler if mode == "slow" else DTPHandler)

    class FaultyDTP(base_dtp):
        read_limit = args.rate if mode == "slow" else 0
        if mode in ("gone", "stall", "full", "early"):
            ac_in_buffer_size = 4096  # small reads, so that the fault strikes in the middle of a file

        def handle_read(self):
            super().handle_read()
            if self.tot_bytes_received < args.after or self._closed:
                return
            if mode == "gone":
                os._exit(0)
            elif mode == "stall" and not getattr(self, "stalled", False):
                self.stalled = True
                self.ioloop.unregister(self._fileno)  # the socket stays open, nobody reads it
            elif mode == "full":
                self._resp = ("552 Requested file action aborted: exceeded storage allocation.", logging.info)
                self.close()
            elif mode == "early":
                self.transfer_finished = True
                self._resp = ("226 Transfer complete.", logging.info)
                self.close()

        if not tls:  # the TLS handler reads through its own handle_read_event (handshake first)
            handle_read_event = handle_read

        def readable(self):
            # A client may start the data connection's TLS handshake before it sends STOR or NLST.
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

        def close(self):
            if mode == "hold" and self.receive:
                self.cmd_channel.hold_reply = True
            super().close()

    class Handler(base_handler):
        def ftp_AUTH(self, line):
            print("AUTH " + line, flush=True)
            return super().ftp_AUTH(line)

        def on_file_received(self, path):
            secure = tls and getattr(self, "_ssl_established", False) and getattr(self, "_prot", False)
            print("RECEIVED %s %s" % (os.path.basename(path), "tls" if secure else "clear"), flush=True)

        hold_reply = False

        def respond(self, resp, logfun=logging.debug):
            if self.hold_reply and resp.startswith("226"):
                self.hold_reply = False
                self.ioloop.call_later(args.hold, base_handler.respond, self, resp, logfun)
                return
            return super().respond(resp, logfun)

    Handler.authorizer = authorizer
    Handler.dtp_handler = FaultyDTP
    Handler.auth_failed_timeout = 0.1  # answer a refused login at once
    if tls:
        certificates = os.path.join(args.root, "tls")  # beside the drop; the account cannot read it
        os.makedirs(certificates, exist_ok=True)
        ca, cert, key = make_certificate(certificates)
        Handler.certfile, Handler.keyfile = cert, key
        Handler.tls_control_required = Handler.tls_data_required = mode == "tls-required"
        print("CA " + ca, flush=True)
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
