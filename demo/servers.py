#!/usr/bin/python3
"""The demo supplier's servers on 127.0.0.1: an HTTP server for the catalogue and
the photos, and an FTP drop for orders.

Usage: servers.py --www DIR --ftp-root DIR --config FILE --state FILE [--ftp-user NAME]

The FTP drop gets a random password of its own on every start; it is written
into the config file with the addresses and never printed. Both servers take
ports the system hands out; once they listen, the [Supplier] group of the config
file is rewritten with their addresses and the account (every other line of the
file is kept as it is) and the ports are written as JSON to the state file. Runs
until SIGTERM or SIGINT.
"""

import argparse
import functools
import http.server
import json
import logging
import os
import secrets
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

HOST = "127.0.0.1"


def ini_value(text):
    """A value quoted the way QSettings reads it back unchanged."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_supplier_group(config_path, values):
    """Replaces the [Supplier] group of an INI file, keeping every other line."""
    lines = []
    if os.path.exists(config_path):
        with open(config_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    kept = []
    in_supplier = False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            in_supplier = stripped[1:-1] == "Supplier"
        if not in_supplier:
            kept.append(line)
    while kept and not kept[-1].strip():
        kept.pop()
    if kept:
        kept.append("")
    kept.append("[Supplier]")
    kept.extend("%s=%s" % (key, ini_value(value)) for key, value in values)
    partial = config_path + ".part"
    # The group holds the FTP password: readable by the owner only, unless the file had its own mode.
    mode = os.stat(config_path).st_mode & 0o777 if os.path.exists(config_path) else 0o600
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(kept) + "\n")
    os.chmod(partial, mode)
    os.replace(partial, config_path)


class QuietHttpHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, fmt, *args):
        logging.info("http: " + fmt, *args)


def start_http(www):
    handler = functools.partial(QuietHttpHandler, directory=www)
    server = http.server.ThreadingHTTPServer((HOST, 0), handler)
    threading.Thread(target=server.serve_forever, name="http", daemon=True).start()
    return server


def start_ftp(root, user, password):
    uploads = os.path.join(root, "uploads")
    os.makedirs(uploads, exist_ok=True)
    authorizer = DummyAuthorizer()
    # The account may look around but write only into /uploads/.
    authorizer.add_user(user, password, homedir=root, perm="el")
    authorizer.override_perm(user, uploads, "elw", recursive=True)

    class Handler(FTPHandler):
        banner = "demo supplier order drop"

        def on_file_received(self, path):
            logging.info("ftp: received %s (%d bytes)", path, os.path.getsize(path))

    Handler.authorizer = authorizer
    return FTPServer((HOST, 0), Handler)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--www", required=True)
    parser.add_argument("--ftp-root", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--ftp-user", default="verho")
    args = parser.parse_args()

    password = secrets.token_urlsafe(24)
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")

    http_server = start_http(os.path.abspath(args.www))
    ftp_server = start_ftp(os.path.abspath(args.ftp_root), args.ftp_user, password)
    http_port = http_server.server_address[1]
    ftp_port = ftp_server.address[1]

    base = "http://%s:%d" % (HOST, http_port)
    write_supplier_group(args.config, [
        ("catalogue_url", base + "/uploads/opt/db.sqlite"),
        ("mirror_url", base + "/uploads/opt/db.sqlite"),
        ("images_url", base + "/images/virtuemart/product/"),
        ("ftp_url", "ftp://%s:%d/uploads/" % (HOST, ftp_port)),
        ("ftp_user", args.ftp_user),
        ("ftp_password", password),
    ])
    partial = args.state + ".part"
    with open(partial, "w", encoding="utf-8") as f:
        json.dump({"http_port": http_port, "ftp_port": ftp_port, "pid": os.getpid()}, f)
    os.replace(partial, args.state)
    logging.info("listening: http %d, ftp %d", http_port, ftp_port)

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        ftp_server.serve_forever(handle_exit=False)
    except SystemExit:
        pass
    finally:
        ftp_server.close_all()
        http_server.shutdown()
        http_server.server_close()
        if os.path.exists(args.state):
            os.remove(args.state)
    return 0


if __name__ == "__main__":
    sys.exit(main())
