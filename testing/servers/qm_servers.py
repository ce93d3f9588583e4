#!/usr/bin/python3
"""Local HTTPS servers for the launcher's tests, benchmarks and demo mode.

Starts, on loopback ports chosen by the system:
  * nginx content servers (HTTP/2 and HTTP/1.1 over TLS, byte ranges, sendfile), one per --nginx ROOT;
  * Python servers (HTTP/1.1 over TLS), one per --python ROOT: static content with byte ranges, the
    analytics and attribution endpoints, an address echo at "/", canned replies and fault injection
    (see FaultRules below);
  * page servers (plain HTTP/1.1), one per --page ROOT: a web page for the launcher's embedded
    browser, with the content types a browser needs. Plain HTTP because that browser does not trust
    the test CA; they listen on loopback only.
A test CA and a server certificate for 127.0.0.1/localhost are made with openssl in --dir; a second,
unrelated CA signs the certificate of the --untrusted servers, which clients must refuse.

When everything listens, one JSON line describing the servers is printed on stdout. The servers run
until the process gets SIGTERM/SIGINT (or, with --stdin-lifeline, until stdin is closed); nginx is
stopped with them.

Every request is logged as one JSON line: Python servers to DIR/python.log, nginx to DIR/nginx.log,
both with the same keys (server, port, method, path, query, range, protocol, conn, status, bytes).
Faults are read from DIR/faults.json (replaced atomically by the caller; re-read when it changes).
"""

import argparse
import ctypes
import http.server
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

IP_ECHO_TEXT = "198.51.100.7"
# How often a held request looks whether its rule was taken out of the faults file.
HOLD_LOOK_SECONDS = 0.05


def die_with_parent():
    # The servers must not outlive whoever started them, even after a SIGKILL.
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(d, name):
    key, crt = os.path.join(d, name + "-ca.key"), os.path.join(d, name + "-ca.pem")
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", crt, "-days", "30", "-subj", "/CN=Quellmarch " + name + " CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"])
    return key, crt


def make_server_cert(d, name, ca_key, ca_crt):
    key, csr, crt = (os.path.join(d, name + ext) for ext in (".key", ".csr", ".pem"))
    ext = os.path.join(d, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-out", crt, "-days", "30", "-extfile", ext])
    return key, crt


def listening_socket():
    """A loopback socket on a port the system picks, already listening. nginx inherits it, so no
    other process can take the port between choosing it and nginx binding it."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(511)
    return s


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.f = open(path, "a", buffering=1)

    def write(self, rec):
        line = json.dumps(rec, separators=(",", ":"))
        with self.lock:
            self.f.write(line + "\n")
            self.f.flush()


class FaultRules:
    """Rules: {"rules": [{"port": P (0 = any), "path": REGEX (searched in the path), "method": M,
    "range": REGEX (searched in the Range header; a request without one has ""),
    "first": N (only the first N matching requests; 0 = all), "skip": K (leave the first K alone),
    "action": A, ...}]}. Actions and their members:
      status {status}              reply with that status and a short body
      respond {status, body, content_type}  canned reply (gate endpoints, bad bodies)
      drop_after {bytes}           send the headers and that many body bytes, then cut the connection
      corrupt_at {offset}          flip the byte at that file offset if it is sent
      ignore_range                 200 with the whole file whatever Range says
      short_206 {bytes}            a valid 206 that covers only that many bytes of the asked range
      rate {bytes_per_sec, after}  send the body at that rate (after its first `after` bytes,
                                   sent at once; 0 when left out)
      stall {seconds}              wait after the headers before sending the body
      hold_at {offset}             send the file up to that offset, then hold the rest until the
                                   rule is no longer in the file (a test releases it)
      delay_headers {seconds}      wait before answering at all (cut short once the rule
                                   is no longer in the file: a test releases it)
      redirect {location, status}  redirect elsewhere
      huge_body                    200 with an endless body
    The first matching rule applies."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.rules = []
        self.counts = []

    def _reload(self):
        try:
            st = os.stat(self.path)
            stamp = (st.st_mtime_ns, st.st_ino, st.st_size)
        except OSError:
            stamp = None
        if stamp == self.stamp:
            return
        self.stamp = stamp
        rules = []
        if stamp:
            try:
                with open(self.path) as f:
                    rules = json.load(f).get("rules", [])
            except (OSError, ValueError):
                rules = []
        self.rules = rules
        self.counts = [0] * len(rules)

    def holds(self, rule):
        """Whether |rule| is still among the rules (the file may have changed since)."""
        with self.lock:
            self._reload()
            return rule in self.rules

    def match(self, port, method, path, range_header=""):
        with self.lock:
            self._reload()
            for i, r in enumerate(self.rules):
                if r.get("port", 0) not in (0, port):
                    continue
                if r.get("method") and r["method"] != method:
                    continue
                if not re.search(r.get("path", ""), path):
                    continue
                if not re.search(r.get("range", ""), range_header):
                    continue
                self.counts[i] += 1
                n = self.counts[i]
                if n <= r.get("skip", 0):
                    continue
                first = r.get("first", 0)
                if first and n - r.get("skip", 0) > first:
                    continue
                return r
        return None


def parse_range(header, size):
    """Returns None (no usable Range), "bad" (416) or (start, end) inclusive."""
    if not header:
        return None
    m = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", header)
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        n = int(m.group(2))
        if n == 0:
            return "bad"
        return (max(0, size - n), size - 1)
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else size - 1
    if start >= size or end < start:
        return "bad"
    return (start, min(end, size - 1))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "qm-test"
    conn_ids = itertools.count(1)
    # Lines are written when a request ends; readers sort by arrival with this number.
    arrivals = itertools.count(1)

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.conn_id = next(Handler.conn_ids)

    def do_GET(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        srv = self.server
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)) if length else b""
        self.rec = {"server": "python", "seq": next(Handler.arrivals),
                    "port": srv.server_address[1], "method": self.command,
                    "path": path, "query": url.query, "range": self.headers.get("Range") or "",
                    "protocol": self.request_version, "conn": self.conn_id, "status": 0, "bytes": 0,
                    "content_type": self.headers.get("Content-Type") or "",
                    "user_agent": self.headers.get("User-Agent") or "",
                    "body": body.decode("utf-8", "replace")}
        try:
            rule = srv.faults.match(srv.server_address[1], self.command, path,
                                    self.headers.get("Range") or "")
            self.serve(rule, path, url.query)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        finally:
            srv.log.write(self.rec)

    def reply(self, status, body, ctype="text/plain", extra=None):
        data = body.encode() if isinstance(body, str) else body
        self.rec["status"] = status
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
            self.rec["bytes"] = len(data)

    def serve(self, rule, path, query):
        action = rule.get("action") if rule else None
        if action == "delay_headers":
            until = time.monotonic() + float(rule.get("seconds", 1))
            while time.monotonic() < until and self.server.faults.holds(rule):
                time.sleep(min(HOLD_LOOK_SECONDS, max(0.0, until - time.monotonic())))
        if action == "status":
            st = int(rule.get("status", 500))
            return self.reply(st, "fault %d\n" % st)
        if action == "respond":
            return self.reply(int(rule.get("status", 200)), rule.get("body", ""),
                              rule.get("content_type", "application/json"))
        if action == "redirect":
            return self.reply(int(rule.get("status", 302)), "", extra={"Location": rule["location"]})
        if action == "huge_body":
            return self.endless()
        if path == "/track/json_track" and self.command == "POST":
            return self.reply(200, "{}", "application/json")
        if path == "/v1/adjust":
            return self.reply(200, "{}", "application/json")
        if path == "/":
            return self.reply(200, IP_ECHO_TEXT)
        self.serve_file(rule, action, path)

    def endless(self):
        self.rec["status"] = 200
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(1 << 40))
        self.end_headers()
        chunk = b"x" * 65536
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            self.wfile.write(chunk)
            self.rec["bytes"] += len(chunk)
        self.close_connection = True

    def serve_file(self, rule, action, path):
        root = self.server.root
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not (full == root or full.startswith(root + os.sep)) or not os.path.isfile(full):
            return self.reply(404, "not found\n")
        size = os.path.getsize(full)
        rng = None if action == "ignore_range" else parse_range(self.headers.get("Range"), size)
        if rng == "bad":
            return self.reply(416, "", extra={"Content-Range": "bytes */%d" % size})
        if rng is None:
            status, start, end = 200, 0, size - 1
        else:
            status, (start, end) = 206, rng
            if action == "short_206":
                end = min(end, start + int(rule.get("bytes", 1)) - 1)
        count = end - start + 1
        self.rec["status"] = status
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(count))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD" or count <= 0:
            return
        if action == "stall":
            time.sleep(float(rule.get("seconds", 1)))
        limit = count
        if action == "drop_after":
            limit = min(count, int(rule.get("bytes", 0)))
        rate = float(rule.get("bytes_per_sec", 0)) if action == "rate" else 0
        rate_after = int(rule.get("after", 0)) if rate else 0
        corrupt = int(rule.get("offset", -1)) if action == "corrupt_at" else -1
        hold_at = int(rule.get("offset", 0)) if action == "hold_at" else -1
        sent = 0
        started = time.monotonic()
        with open(full, "rb") as f:
            f.seek(start)
            while sent < limit:
                if 0 <= hold_at <= start + sent:
                    while self.server.faults.holds(rule):
                        time.sleep(HOLD_LOOK_SECONDS)
                    hold_at = -1
                step = min(limit - sent, 4096 if rate else 262144)
                if hold_at > start + sent:
                    step = min(step, hold_at - start - sent)
                data = f.read(step)
                if not data:
                    break
                if start + sent <= corrupt < start + sent + len(data):
                    i = corrupt - start - sent
                    data = data[:i] + bytes([data[i] ^ 0xFF]) + data[i + 1:]
                self.wfile.write(data)
                sent += len(data)
                self.rec["bytes"] = sent
                if rate and sent >= rate_after:
                    ahead = (sent - rate_after) / rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)
                elif rate:
                    started = time.monotonic()
        if sent < count:
            # Cut the connection the hard way so the client sees a transfer error.
            self.close_connection = True
            try:
                self.wfile.flush()
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           bytes([1, 0, 0, 0, 0, 0, 0, 0]))
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def start_python_server(root, cert, key, log, faults):
    srv = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["http/1.1"])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.root = os.path.realpath(root)
    srv.log = log
    srv.faults = faults
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


NGINX_CONF = """
daemon off;
master_process on;
worker_processes 2;
user root;
pid {dir}/nginx.pid;
error_log {dir}/nginx-error.log warn;
events {{ worker_connections 1024; }}
http {{
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path {dir}/nginx-tmp/body;
  proxy_temp_path {dir}/nginx-tmp/proxy;
  fastcgi_temp_path {dir}/nginx-tmp/fastcgi;
  uwsgi_temp_path {dir}/nginx-tmp/uwsgi;
  scgi_temp_path {dir}/nginx-tmp/scgi;
  log_format qm escape=json '{{"server":"nginx","port":$server_port,"method":"$request_method",'
    '"path":"$uri","query":"$args","range":"$http_range","protocol":"$server_protocol",'
    '"conn":$connection,"worker":$pid,"status":$status,"bytes":$body_bytes_sent,'
    '"content_type":"$content_type","user_agent":"$http_user_agent"}}';
  access_log {dir}/nginx.log qm;
  ssl_certificate {cert};
  ssl_certificate_key {key};
  ssl_protocols TLSv1.2 TLSv1.3;
{servers}
}}
"""

NGINX_SERVER = """  server {{
    listen 127.0.0.1:{port} ssl http2;
    root {root};
    location / {{ {limit} }}
  }}
"""


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """Static files with their content types (the content servers send every file as bytes)."""
    protocol_version = "HTTP/1.1"
    server_version = "qm-test"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=self.server_root, **kwargs)

    def log_message(self, fmt, *args):
        pass

    def log_request(self, code="-", size="-"):
        url = urllib.parse.urlsplit(self.path)
        self.server.log.write({"server": "page", "port": self.server.server_address[1],
                               "method": self.command, "path": urllib.parse.unquote(url.path),
                               "query": url.query, "status": int(code) if str(code).isdigit() else 0,
                               "user_agent": self.headers.get("User-Agent") or ""})


def start_page_server(root, log):
    handler = type("BoundPageHandler", (PageHandler,), {"server_root": os.path.realpath(root)})
    srv = Server(("127.0.0.1", 0), handler)
    srv.log = log
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def start_nginx(d, roots, cert, key, ca, limit_rate=""):
    if not roots:
        return None, []
    os.makedirs(os.path.join(d, "nginx-tmp"), exist_ok=True)
    socks = [listening_socket() for _ in roots]
    ports = [s.getsockname()[1] for s in socks]
    limit = "limit_rate %s;" % limit_rate if limit_rate else ""
    servers = "".join(NGINX_SERVER.format(port=p, root=os.path.realpath(r), limit=limit)
                      for p, r in zip(ports, roots))
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(dir=d, cert=cert, key=key, servers=servers))
    fds = [s.fileno() for s in socks]
    # nginx takes listening sockets handed down in $NGINX (as across its own binary upgrade).
    env = dict(os.environ, NGINX="".join("%d;" % fd for fd in fds))
    proc = subprocess.Popen(["nginx", "-p", d, "-c", conf, "-e", os.path.join(d, "nginx-error.log")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env, pass_fds=fds,
                            preexec_fn=die_with_parent)
    for s in socks:
        s.close()
    # The sockets accept connections before nginx runs; a finished TLS handshake with a certificate
    # from this run's CA shows nginx itself answers.
    ctx = ssl.create_default_context(cafile=ca)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        if all(tls_answers(p, ctx) for p in ports):
            return proc, ports
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    raise RuntimeError("nginx did not start; see " + os.path.join(d, "nginx-error.log"))


def tls_answers(port, ctx):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as raw:
            with ctx.wrap_socket(raw, server_hostname="127.0.0.1"):
                return True
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dir", required=True, help="working folder (certificates, logs, faults)")
    ap.add_argument("--nginx", action="append", default=[], metavar="ROOT")
    ap.add_argument("--python", action="append", default=[], metavar="ROOT")
    ap.add_argument("--untrusted", action="append", default=[], metavar="ROOT",
                    help="a Python server whose certificate comes from an unknown CA")
    ap.add_argument("--nginx-limit-rate", default="", metavar="RATE",
                    help="nginx's limit_rate for each response (e.g. 64k), so a demo's download "
                    "lasts long enough to be watched")
    ap.add_argument("--page", action="append", default=[], metavar="ROOT",
                    help="a plain-HTTP server of a web page for the embedded browser")
    ap.add_argument("--stdin-lifeline", action="store_true",
                    help="also stop when stdin is closed (how the test fixture ends the servers)")
    args = ap.parse_args()

    d = os.path.realpath(args.dir)
    os.makedirs(d, exist_ok=True)
    ca_key, ca_crt = make_ca(d, "test")
    key, cert = make_server_cert(d, "server", ca_key, ca_crt)
    rogue_key, rogue_crt = make_ca(d, "rogue")
    rkey, rcert = make_server_cert(d, "rogue-server", rogue_key, rogue_crt)

    log = Log(os.path.join(d, "python.log"))
    open(os.path.join(d, "nginx.log"), "a").close()
    faults = FaultRules(os.path.join(d, "faults.json"))
    py = [start_python_server(r, cert, key, log, faults) for r in args.python]
    bad = [start_python_server(r, rcert, rkey, log, faults) for r in args.untrusted]
    pages = [start_page_server(r, log) for r in args.page]
    nginx, nginx_ports = start_nginx(d, args.nginx, cert, key, ca_crt, args.nginx_limit_rate)

    def desc(port, root):
        return {"port": port, "url": "https://127.0.0.1:%d/" % port, "root": os.path.realpath(root)}

    info = {
        "ca": ca_crt,
        "dir": d,
        "nginx": [desc(p, r) for p, r in zip(nginx_ports, args.nginx)],
        "python": [desc(s.server_address[1], r) for s, r in zip(py, args.python)],
        "untrusted": [desc(s.server_address[1], r) for s, r in zip(bad, args.untrusted)],
        "page": [{"port": s.server_address[1], "url": "http://127.0.0.1:%d/" % s.server_address[1],
                  "root": os.path.realpath(r)} for s, r in zip(pages, args.page)],
        "logs": [os.path.join(d, "python.log"), os.path.join(d, "nginx.log")],
        "faults": os.path.join(d, "faults.json"),
    }
    print(json.dumps(info), flush=True)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    while not stop.is_set():
        if not args.stdin_lifeline:
            stop.wait(0.2)
        else:
            try:
                ready, _, _ = select.select([sys.stdin], [], [], 0.2)
            except (OSError, ValueError):
                break
            if ready and not os.read(sys.stdin.fileno(), 4096):
                break
        if nginx and nginx.poll() is not None:
            break
    if nginx and nginx.poll() is None:
        nginx.terminate()
        try:
            nginx.wait(5)
        except subprocess.TimeoutExpired:
            nginx.kill()
    for s in py + bad + pages:
        s.server_close()


if __name__ == "__main__":
    die_with_parent()
    main()
