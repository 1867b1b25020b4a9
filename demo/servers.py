#!/usr/bin/python3
"""The demo supplier's servers on 127.0.0.1: an HTTP server for the catalogue and
the photos, and an FTP drop for orders.

Usage: servers.py --www DIR --ftp-root DIR --config FILE --state FILE [--ftp-user NAME] [--http-rate BYTES]
                  [--ftp-tls DIR] [--ftp-rate BYTES]

The FTP drop gets a random password of its own on every start; it is written
into the config file with the addresses and never printed. Both servers take
ports the system hands out; once they listen, the [Supplier] group of the config
file is rewritten with their addresses and the account (every other line of the
file is kept as it is) and the ports are written as JSON to the state file. Runs
until SIGTERM or SIGINT.

With --ftp-tls the drop offers TLS (AUTH TLS) with a certificate for 127.0.0.1
signed by an authority of its own; both are made with openssl in DIR at every
start, and the authority's file is named in the config file (ftp_ca_file), as a
supplier with its own authority would hand it to his customers.
"""

import argparse
import email.utils
import functools
import gzip
import http.server
import json
import logging
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import threading
import time
from http import HTTPStatus

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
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


class StaticHttpHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files as a static web server does: validators (ETag, Last-Modified) and
    304 Not Modified for a request that holds them, gzip for a client that accepts it
    (a compressed copy is kept beside the file, as gzip_static servers keep one), and
    the rest of a file for Range / If-Range. rate (bytes a second) slows the bodies down,
    for trying a cut transfer by hand."""

    rate = None
    chunk = 64 * 1024
    compressible = (".sqlite", ".txt", ".html", ".csv", ".json", ".xml")
    gzip_lock = threading.Lock()

    def log_message(self, fmt, *args):
        logging.info("http: " + fmt, *args)

    def log_request(self, code="-", size="-"):
        asked = []
        for name in ("If-None-Match", "If-Modified-Since", "Range", "If-Range", "Accept-Encoding"):
            if self.headers.get(name):
                asked.append("%s: %s" % (name, self.headers[name]))
        sent = getattr(self, "sent_note", "")
        self.log_message('"%s" %s %s%s%s', self.requestline, str(code), str(size),
                         (" [" + "; ".join(asked) + "]") if asked else "", sent)

    def gzip_copy(self, path, status):
        """The compressed copy of path, made when missing or older than the file."""
        copy = path + ".gz"
        with self.gzip_lock:
            try:
                fresh = os.stat(copy).st_mtime_ns >= status.st_mtime_ns
            except OSError:
                fresh = False
            if not fresh:
                partial = copy + ".%d.part" % os.getpid()
                with open(path, "rb") as source, gzip.open(partial, "wb", compresslevel=6) as target:
                    shutil.copyfileobj(source, target, self.chunk)
                os.replace(partial, copy)
        return copy

    def send_head(self):
        self.sent_note = ""
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            return super().send_head()
        status = os.stat(path)
        accepts = self.headers.get("Accept-Encoding", "")
        gzipped = path.endswith(self.compressible) and re.search(r"\bgzip\b", accepts) is not None
        served = self.gzip_copy(path, status) if gzipped else path
        size = os.stat(served).st_size
        etag = '"%x-%x%s"' % (status.st_mtime_ns // 1000, status.st_size, "-gzip" if gzipped else "")
        last_modified = self.date_time_string(int(status.st_mtime))

        def validators():
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", last_modified)
            if path.endswith(self.compressible):
                self.send_header("Vary", "Accept-Encoding")

        def bare(tag):
            tag = tag.strip()
            return tag[2:] if tag.startswith("W/") else tag

        if_none_match = self.headers.get("If-None-Match")
        if_modified_since = self.headers.get("If-Modified-Since")
        not_modified = False
        if if_none_match:
            not_modified = any(t.strip() == "*" or bare(t) == bare(etag) for t in if_none_match.split(","))
        elif if_modified_since:
            try:
                since = email.utils.parsedate_to_datetime(if_modified_since)
                not_modified = since is not None and int(status.st_mtime) <= since.timestamp()
            except (TypeError, ValueError, IndexError, OverflowError):
                not_modified = False
        if not_modified:
            self.send_response(HTTPStatus.NOT_MODIFIED)
            validators()
            self.end_headers()
            return None

        first, last, code = 0, size - 1, HTTPStatus.OK
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        same_file = not if_range or if_range.strip() in (etag, last_modified)
        match = re.fullmatch(r"\s*bytes=(\d+)-(\d*)\s*", wanted or "")
        if match and same_file:
            start = int(match.group(1))
            if start >= size:
                self.send_response(HTTPStatus.REQUESTED_RANGE_NOT_SATISFIABLE)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            end = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
            if start <= end:
                first, last, code = start, end, HTTPStatus.PARTIAL_CONTENT

        body = open(served, "rb")
        body.seek(first)
        self.remaining = last - first + 1
        self.sent_note = " (%s%d bytes from byte %d)" % ("gzip, " if gzipped else "", self.remaining, first)
        self.send_response(code)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(self.remaining))
        self.send_header("Accept-Ranges", "bytes")
        if gzipped:
            self.send_header("Content-Encoding", "gzip")
        if code == HTTPStatus.PARTIAL_CONTENT:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        validators()
        self.end_headers()
        return body

    def copyfile(self, source, outputfile):
        try:
            self.copy_body(source, outputfile)
        except (BrokenPipeError, ConnectionResetError):
            # The client went away in the middle: its next request asks for the rest.
            logging.info("http: the client left after part of %s", self.path)

    def copy_body(self, source, outputfile):
        remaining = getattr(self, "remaining", None)
        while remaining is None or remaining > 0:
            step = self.chunk if remaining is None else min(self.chunk, remaining)
            if self.rate:
                step = min(step, max(1, self.rate // 10))
            data = source.read(step)
            if not data:
                break
            outputfile.write(data)
            if remaining is not None:
                remaining -= len(data)
            if self.rate:
                time.sleep(len(data) / self.rate)


def start_http(www, rate=None):
    handler = functools.partial(type("Handler", (StaticHttpHandler,), {"rate": rate}), directory=www)
    server = http.server.ThreadingHTTPServer((HOST, 0), handler)
    threading.Thread(target=server.serve_forever, name="http", daemon=True).start()
    return server


def make_tls_files(directory):
    """A fresh authority and a certificate for 127.0.0.1 signed by it, made with openssl in
    directory; returns the paths of the authority, the certificate and its key."""
    os.makedirs(directory, exist_ok=True)
    path = functools.partial(os.path.join, directory)
    with open(path("server.ext"), "w", encoding="utf-8") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = functools.partial(subprocess.run, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run(["openssl", "req", "-x509", *ec, "-days", "30", "-subj", "/CN=Demo supplier order drop authority",
         "-keyout", path("ca-key.pem"), "-out", path("ca.pem")])
    run(["openssl", "req", "-new", *ec, "-subj", "/CN=127.0.0.1", "-keyout", path("drop-key.pem"),
         "-out", path("drop.csr")])
    run(["openssl", "x509", "-req", "-in", path("drop.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca-key.pem"),
         "-CAcreateserial", "-days", "30", "-extfile", path("server.ext"), "-out", path("drop-cert.pem")])
    for name in ("ca-key.pem", "drop-key.pem"):
        os.chmod(path(name), 0o600)
    return path("ca.pem"), path("drop-cert.pem"), path("drop-key.pem")


def start_ftp(root, user, password, tls_files=None, rate=None):
    uploads = os.path.join(root, "uploads")
    os.makedirs(uploads, exist_ok=True)
    authorizer = DummyAuthorizer()
    # The account may look around but write, rename and delete only in /uploads/: an order
    # travels under a temporary name and takes its final name once it has arrived whole.
    authorizer.add_user(user, password, homedir=root, perm="el")
    authorizer.override_perm(user, uploads, "elwfd", recursive=True)

    if tls_files:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base_handler, base_dtp = TLS_FTPHandler, TLS_DTPHandler
    else:
        base_handler, base_dtp = FTPHandler, DTPHandler
    if rate:  # reads throttled to the rate, over TLS as in the clear
        base_dtp = type("ThrottledDropDTP", (base_dtp, ThrottledDTPHandler) if tls_files else (ThrottledDTPHandler,), {})

    class DropDTP(base_dtp):
        read_limit = rate or 0

        def readable(self):
            # A client may start the data connection's TLS handshake before it sends STOR or NLST.
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

    class Handler(base_handler):
        banner = "demo supplier order drop"

        def ftp_AUTH(self, line):
            logging.info("ftp: AUTH %s", line)
            return super().ftp_AUTH(line)

        def on_file_received(self, path):
            secure = getattr(self, "_ssl_established", False) and getattr(self, "_prot", False)
            logging.info("ftp: received %s (%d bytes, %s)", path, os.path.getsize(path),
                         "over TLS" if secure else "in the clear")

        def on_incomplete_file_received(self, path):
            logging.info("ftp: incomplete %s (%d bytes)", path, os.path.getsize(path))

    Handler.authorizer = authorizer
    Handler.dtp_handler = DropDTP
    if tls_files:
        Handler.certfile, Handler.keyfile = tls_files[1], tls_files[2]
    return FTPServer((HOST, 0), Handler)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--www", required=True)
    parser.add_argument("--ftp-root", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--ftp-user", default="verho")
    parser.add_argument("--http-rate", type=int, default=None,
                        help="bytes a second for HTTP bodies (to try a cut transfer by hand)")
    parser.add_argument("--ftp-tls", default=None, metavar="DIR",
                        help="offer TLS with a certificate of an authority made in DIR")
    parser.add_argument("--ftp-rate", type=int, default=None,
                        help="bytes a second the drop reads of an order (to try a cut send by hand)")
    args = parser.parse_args()

    password = secrets.token_urlsafe(24)
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")

    http_server = start_http(os.path.abspath(args.www), args.http_rate)
    tls_files = make_tls_files(os.path.abspath(args.ftp_tls)) if args.ftp_tls else None
    ftp_server = start_ftp(os.path.abspath(args.ftp_root), args.ftp_user, password, tls_files, args.ftp_rate)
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
        ("ftp_tls", "try"),
        ("ftp_ca_file", tls_files[0] if tls_files else ""),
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
