#!/usr/bin/env python3
"""The Python twin of fake_http.h: a fake HTTP server on 127.0.0.1 at a port
the system picks, answering by a script keyed by the request's path (the
query left out) and recording every request it read. Each connection gets
one answer and is closed.

A script maps a path to an answer; every field may be left out:
  {"/v1/board": {"status": 200, "body": "{}", "content_type": "application/json",
                 "delay_ms": 0, "chunked": false, "oversize": 0,
                 "close": false, "silent": false}}
oversize: a body of that many b"x" in place of body; close: the connection is
closed without an answer; silent: nothing is said until the client leaves or
the server stops. Paths without an answer get 404. A list of answers in
place of one answers the next requests to its path in order, the last one
then every later request.

In a test:
    with FakeHttpServer({"/x": {"status": 503}}) as server:
        ... server.url("/x") ...; server.requests()

As a program (for runs that need a server in another process):
    fake_http.py --script S.json --port-file P [--log L.jsonl]
writes the port to P once it listens and appends each request to L as one
JSON line {"method", "target", "path", "headers", "body"}; it runs until it
is killed.
"""

import argparse
import json
import os
import select
import socket
import sys
import threading
import time

REASONS = {200: "OK", 204: "No Content", 301: "Moved Permanently", 302: "Found",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           409: "Conflict", 500: "Internal Server Error", 503: "Service Unavailable"}


def unset_proxies():
    """Removes the proxy variables, so that requests go straight to 127.0.0.1."""
    for v in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
              "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"):
        os.environ.pop(v, None)


def _read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) < 3:
        return None
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if sep:
            headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0") or 0)
    while len(rest) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        rest += chunk
    target = parts[1]
    return {"method": parts[0], "target": target, "path": target.split("?", 1)[0],
            "headers": headers, "body": rest[:length].decode("utf-8", "replace")}


class FakeHttpServer:
    def __init__(self, script=None, log_path=None):
        self.script = {k: list(v) if isinstance(v, list) else v for k, v in (script or {}).items()}
        self.log_path = log_path
        self._requests = []
        self._lock = threading.Condition()
        self._stopping = False
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(64)
        self.port = self._sock.getsockname()[1]
        self._conns = set()
        self._threads = []
        self._acceptor = threading.Thread(target=self._serve, daemon=True)
        self._acceptor.start()

    def url(self, path_and_query):
        return "http://127.0.0.1:%d%s" % (self.port, path_and_query)

    def answer(self, path, **answer):
        with self._lock:
            self.script[path] = answer

    def answer_sequence(self, path, answers):
        with self._lock:
            self.script[path] = list(answers)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_requests(self, n, timeout):
        with self._lock:
            return self._lock.wait_for(lambda: len(self._requests) >= n, timeout)

    def close(self):
        with self._lock:
            self._stopping = True
            for c in list(self._conns):
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self._lock.notify_all()
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._acceptor.join(5)
        for t in self._threads:
            t.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                if self._stopping:
                    conn.close()
                    return
                self._conns.add(conn)
                t = threading.Thread(target=self._handle, args=(conn,), daemon=True)
                self._threads.append(t)
            t.start()

    def _handle(self, conn):
        try:
            self._answer(conn)
        except OSError:
            pass
        finally:
            with self._lock:
                self._conns.discard(conn)
            conn.close()

    def _answer(self, conn):
        req = _read_request(conn)
        if req is None:
            return
        with self._lock:
            self._requests.append(req)
            a = self.script.get(req["path"], {"status": 404, "body": "", "content_type": "text/plain"})
            if isinstance(a, list):
                a = a.pop(0) if len(a) > 1 else (a[0] if a else {})
            a = dict(a)
            if self.log_path:
                with open(self.log_path, "a") as f:
                    f.write(json.dumps(req) + "\n")
            self._lock.notify_all()
        if a.get("close"):
            return
        if a.get("silent"):
            while True:
                with self._lock:
                    if self._stopping:
                        return
                r, _, _ = select.select([conn], [], [], 0.02)
                if r and not conn.recv(1):
                    return
        if a.get("delay_ms", 0) > 0:
            with self._lock:
                self._lock.wait_for(lambda: self._stopping, a["delay_ms"] / 1000.0)
        status = a.get("status", 200)
        oversize = a.get("oversize", 0)
        body = b"x" * oversize if oversize else a.get("body", "").encode("utf-8")
        chunked = a.get("chunked", False)
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nConnection: close\r\n" % (
            status, REASONS.get(status, "Status"), a.get("content_type", "application/json"))
        head += "Transfer-Encoding: chunked\r\n" if chunked else "Content-Length: %d\r\n" % len(body)
        conn.sendall((head + "\r\n").encode("latin-1"))
        step = 1000 if chunked else 16384
        for at in range(0, len(body), step):
            piece = body[at:at + step]
            if chunked:
                conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                conn.sendall(piece)
        if chunked:
            conn.sendall(b"0\r\n\r\n")
        conn.shutdown(socket.SHUT_WR)


def main():
    ap = argparse.ArgumentParser(description="fake HTTP server for tests")
    ap.add_argument("--script", help="JSON file: path -> answer")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", help="JSON lines of the requests")
    args = ap.parse_args()
    script = {}
    if args.script:
        with open(args.script) as f:
            script = json.load(f)
    server = FakeHttpServer(script, args.log)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.port)
    os.replace(tmp, args.port_file)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
