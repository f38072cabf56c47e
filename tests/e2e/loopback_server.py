"""A loopback HTTP/HTTPS server for a repository tree, with fault switches, and a tiny
forwarding proxy.

    with LoopbackServer(repo.root, tls=True, rate=None, delay=0.0, ranges=True,
                        validators=("etag", "last-modified")) as server:
        server.url        # "https://127.0.0.1:PORT", the origin to give as --repo_url
        server.ca_file    # the throw-away CA for SSL_CERT_FILE (None without TLS)
        server.fail(repo.path("md5.txt"), 500)
        server.requests   # URL paths requested so far, in order

Fault switches take a URL path ("/KTR/1.3/latest.txt"):
  fail(path, status)         answer with that status and a short text body (none for 204,
                             205 and 304; a 1xx is followed by the text and the connection's end)
  redirect(path, location)   answer 302 with that Location (a path or a whole URL)
  stall(path, after=1024)    send the headers and `after` bytes of the body, then hold the
                             connection until the server stops; `stalled` is set then
  drop(path, after=1024, once=False, announced=None, replace=None)
                             send the headers and `after` bytes, then close the connection
                             (only for the first request of the path when once is set);
                             the headers announce `announced` bytes, by default the file's size;
                             `replace` (bytes) then becomes the file's content, ten seconds newer
  sequence(path, responses)  answer the next requests of the path, one each, with these
                             statuses (a status, or (status, {header: value})), then as usual
  trickle(path, pieces=4, delay=0.15)
                             send the body in that many pieces, pausing before each

Every other GET serves the file below the root (404 when there is none), streamed from
disk, with the validators named in `validators`: a strong "ETag" made of the file's
modification time and size ("weak-etag" makes it weak) and "Last-Modified". "Range: bytes=N-"
gets 206 with its Content-Range unless `ranges=False`, or an "If-Range" that names neither
of the file's present validators (strong comparison) gets the whole file. With
`auth=(user, password)` every request without those Basic credentials gets 401. Server-wide
`rate` (bytes per second, each response's body) and `delay` (seconds before each
response) emulate a distant mirror. Responses are HTTP/1.1 with Content-Length, so a
client can keep its connection; `connections` counts the connections accepted,
`request_headers` holds each request's headers (lower-case names) beside `requests`, and
`max_in_flight` is the most requests that were being answered at once;
`last_answered` is the time.monotonic() at which the last response ended (`answered`: the
last response's end per path, `request_times`: each request's arrival beside `requests`). The CA and
server certificate are made once per test process with the `openssl` command (EC P-256,
SAN IP:127.0.0.1 and DNS:localhost).

ForwardingProxy is a plain HTTP proxy for http:// URLs and a CONNECT tunnel for https;
`proxy.url` is "http://127.0.0.1:PORT" and `proxy.requests` logs ("GET", url) and
("CONNECT", "host:port"). ForwardingProxy(refuse=407) answers every request, and every
CONNECT, with that status instead (407 with a Proxy-Authenticate challenge).
"""

import atexit
import base64
import email.utils
import http.client
import http.server
import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

_tls_files = None


def tls_files():
    """(ca_file, cert_file, key_file), made on first use and removed at exit."""
    global _tls_files
    if _tls_files is None:
        directory = Path(tempfile.mkdtemp(prefix="divuruv-tls-"))
        atexit.register(shutil.rmtree, directory, True)

        def openssl(*args):
            subprocess.run(["openssl", *args], cwd=directory, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
                "-subj", "/CN=divuruv throw-away test CA")
        openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=127.0.0.1")
        (directory / "server.ext").write_text(
            "basicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\n"
            "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "3",
                "-extfile", "server.ext")
        _tls_files = tuple(str(directory / name) for name in ("ca.pem", "server.pem", "server.key"))
    return _tls_files


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner, tls_context):
        self.owner = owner
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a client that gives up
        # on the certificate never holds up the others.
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        with self.owner._lock:
            self.owner.connections += 1
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        owner = self.server.owner
        path = urllib.parse.urlsplit(self.path).path
        with owner._lock:
            owner.requests.append(path)
            owner.request_times.append(time.monotonic())
            owner.request_headers.append({k.lower(): v for k, v in self.headers.items()})
            owner.in_flight += 1
            owner.max_in_flight = max(owner.max_in_flight, owner.in_flight)
            fault = owner._faults.get(path)
            queued = owner._sequences.get(path)
            planned = queued.pop(0) if queued else None
            if fault is not None and fault[0] == "drop" and fault[1][1]:
                del owner._faults[path]  # dropped once
        try:
            if owner.delay and owner._stopping.wait(owner.delay):
                return
            if planned is not None:
                status, headers = planned if isinstance(planned, tuple) else (planned, {})
                return self._send_text(status, headers)
            if owner.auth is not None and not self._authorized(owner.auth):
                return self._send_text(401, {"WWW-Authenticate": 'Basic realm="repo"'})
            self._respond(path, fault)
        finally:
            with owner._lock:
                owner.in_flight -= 1
                owner.last_answered = owner.answered[path] = time.monotonic()

    def _respond(self, path, fault):
        owner = self.server.owner
        if fault is not None:
            kind, value = fault
            if kind == "status":
                return self._send_text(value)
            if kind == "redirect":
                self.send_response(302)
                self.send_header("Location", value)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        target = self._file(path)
        if target is None:
            return self._send_text(404)
        info = target.stat()
        size = info.st_size
        validators = self._validators(info)
        with open(target, "rb") as body:
            if fault is not None and fault[0] in ("stall", "drop"):
                after = fault[1] if fault[0] == "stall" else fault[1][0]
                announced = fault[1][2] if fault[0] == "drop" else None
                self._send_head(200, size if announced is None else announced, validators)
                self.wfile.write(body.read(after))
                self.wfile.flush()
                if fault[0] == "stall":
                    owner.stalled.set()
                    owner._stopping.wait()
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                if fault[0] == "drop" and fault[1][3] is not None:
                    target.write_bytes(fault[1][3])
                    os.utime(target, (info.st_mtime + 10, info.st_mtime + 10))
                return
            first = self._range_start(size) if owner.ranges else None
            if first is not None and not self._if_range_holds(validators):
                first = None
            if first is not None and first >= size:
                return self._send_text(416, {"Content-Range": f"bytes */{size}"})
            if first is not None:
                self._send_head(206, size - first,
                                {"Content-Range": f"bytes {first}-{size - 1}/{size}", **validators})
                body.seek(first)
            else:
                self._send_head(200, size, validators)
            if fault is not None and fault[0] == "trickle":
                pieces, delay = fault[1]
                step = -(-size // pieces)
                while True:
                    data = body.read(step)
                    if not data:
                        return
                    if owner._stopping.wait(delay):
                        return
                    self.wfile.write(data)
                    self.wfile.flush()
            self._send_paced(body)

    def _authorized(self, auth):
        expected = "Basic " + base64.b64encode(f"{auth[0]}:{auth[1]}".encode()).decode()
        return self.headers.get("Authorization") == expected

    def _range_start(self, size):
        """The first byte of a "Range: bytes=N-" request, or None for the whole body."""
        value = self.headers.get("Range")
        if value is None or not value.startswith("bytes="):
            return None
        first, dash, _ = value[len("bytes="):].partition("-")
        return int(first) if dash and first.isdigit() else None

    def _validators(self, info):
        """The validator headers of a file in its present state."""
        chosen = self.server.owner.validators
        headers = {}
        if "etag" in chosen or "weak-etag" in chosen:
            tag = f'"{info.st_mtime_ns:x}-{info.st_size:x}"'
            headers["ETag"] = ("W/" if "weak-etag" in chosen else "") + tag
        if "last-modified" in chosen:
            headers["Last-Modified"] = email.utils.formatdate(info.st_mtime, usegmt=True)
        return headers

    def _if_range_holds(self, validators):
        """Whether a range may be sent: no If-Range, or one naming the file as it is now."""
        value = self.headers.get("If-Range")
        if value is None:
            return True
        etag = validators.get("ETag", "")
        return (value == etag and not etag.startswith("W/")) or \
            value == validators.get("Last-Modified")

    def _send_paced(self, body):
        """The rest of the body, in chunks, no faster than the server's rate."""
        owner = self.server.owner
        started = time.monotonic()
        sent = 0
        while True:
            data = body.read(65536)
            if not data:
                return
            self.wfile.write(data)
            sent += len(data)
            if owner.rate:
                ahead = started + sent / owner.rate - time.monotonic()
                if ahead > 0 and owner._stopping.wait(ahead):
                    return

    def _file(self, path):
        root = self.server.owner.root
        target = (root / urllib.parse.unquote(path).lstrip("/")).resolve()
        if root not in target.parents or not target.is_file():
            return None
        return target

    def _send_head(self, status, length, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()

    def _send_text(self, status, headers=None):
        body = f"{status} {http.client.responses.get(status, '')}\n".encode()
        if status in (204, 205, 304):
            body = b""
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        if status >= 200:
            self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        if status < 200:
            # An informational status that stays the last answer: its "body" runs to the end.
            self.close_connection = True


class LoopbackServer:
    """Serves `root` on 127.0.0.1, port 0; see the module doc."""

    def __init__(self, root, tls=False, rate=None, delay=0.0, ranges=True,
                 validators=("etag", "last-modified"), auth=None):
        self.root = Path(root).resolve()
        self.auth = auth
        self.tls = tls
        self.rate = rate
        self.delay = delay
        self.ranges = ranges
        self.validators = tuple(validators)
        self.ca_file = None
        self.requests = []
        self.request_times = []
        self.request_headers = []
        self.answered = {}
        self.in_flight = 0
        self.max_in_flight = 0
        self.last_answered = None
        self.connections = 0
        self.stalled = threading.Event()
        self._faults = {}
        self._sequences = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None

    @property
    def url(self):
        scheme = "https" if self.tls else "http"
        return f"{scheme}://127.0.0.1:{self._server.server_address[1]}"

    @property
    def port(self):
        return self._server.server_address[1]

    def env(self):
        """Environment for a client that must trust this server: SSL_CERT_FILE for TLS."""
        return {"SSL_CERT_FILE": self.ca_file} if self.tls else {}

    def fail(self, path, status):
        self._faults[path] = ("status", status)

    def redirect(self, path, location):
        self._faults[path] = ("redirect", location)

    def stall(self, path, after=1024):
        self._faults[path] = ("stall", after)

    def drop(self, path, after=1024, once=False, announced=None, replace=None):
        self._faults[path] = ("drop", (after, once, announced, replace))

    def sequence(self, path, responses):
        self._sequences[path] = list(responses)

    def trickle(self, path, pieces=4, delay=0.15):
        self._faults[path] = ("trickle", (pieces, delay))

    def start(self):
        context = None
        if self.tls:
            ca_file, cert_file, key_file = tls_files()
            self.ca_file = ca_file
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert_file, key_file)
        self._server = _Server(self, context)
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class _ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        owner = self.server.owner
        with owner._lock:
            owner.requests.append(("GET", self.path))
        if owner.refuse is not None:
            return self._refuse(owner.refuse)
        target = urllib.parse.urlsplit(self.path)
        upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
        try:
            upstream.request("GET", target.path or "/")
            response = upstream.getresponse()
            body = response.read()
        finally:
            upstream.close()
        self.send_response(response.status)
        for name, value in response.getheaders():
            if name.lower() not in ("connection", "keep-alive", "transfer-encoding",
                                    "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _refuse(self, status):
        body = f"{status} {http.client.responses.get(status, '')}\n".encode()
        self.send_response(status)
        if status == 407:
            self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        owner = self.server.owner
        with owner._lock:
            owner.requests.append(("CONNECT", self.path))
        if owner.refuse is not None:
            return self._refuse(owner.refuse)
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=30)
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        sockets = [self.connection, upstream]
        try:
            while not owner._stopping.is_set():
                readable, _, _ = select.select(sockets, [], [], 0.2)
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class ForwardingProxy:
    """A plain forwarding proxy on 127.0.0.1, port 0; see the module doc."""

    def __init__(self, refuse=None):
        self.refuse = refuse
        self.requests = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _ProxyHandler)
        self._server.daemon_threads = True
        self._server.owner = self
        self._thread = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
