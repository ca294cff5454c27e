#!/usr/bin/env python3
"""A fake of the outside launcher Hubwright (the in-process twin of the unit
tests is tests/game/hbwa/hub_twin.h): it listens on an abstract Unix-domain
stream socket of a random name, starts a runner with HBW_SESSION set to that
name, records every byte the runner sends, and can send whole, split,
joined or overlong lines, stop reading, or close the link.

In a test:
    with FakeHub() as hub:
        run = hub.start([runner, image, "--vblanks", "3000"])
        hub.wait_connected()
        hub.wait_message(lambda m: m["t"] == "save_loaded")
        hub.send_lines([{"t": "list"}])
        code = run.wait()
        hub.lines(), hub.messages(), run.stderr_text()

A run's standard error is read as it comes; run.wait_line(pattern) waits
for a line holding pattern, so that the hub can act at a moment of the run
(a log line at a chosen VBlank).
"""

import json
import os
import secrets
import socket
import subprocess
import threading
import time


class Run:
    """A runner process whose standard error is collected line by line."""

    def __init__(self, cmd, env, timeout):
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        self.timeout = timeout
        self.err = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.err.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.err.append(None)
            self.cond.notify_all()

    def wait_line(self, pattern, timeout=30):
        """The first standard-error line holding pattern, or None at the
        run's end or after timeout seconds."""
        end = time.monotonic() + timeout
        with self.cond:
            seen = 0
            while True:
                while seen < len(self.err):
                    line = self.err[seen]
                    seen += 1
                    if line is None:
                        return None
                    if pattern in line:
                        return line
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def wait(self):
        try:
            code = self.proc.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.reader.join(10)
        return code

    def stderr_text(self):
        with self.cond:
            return "\n".join(l for l in self.err if l is not None)


class FakeHub:
    def __init__(self):
        self.name = f"stagehand-hub-{os.getpid()}-{secrets.token_hex(8)}"
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind("\0" + self.name)
        self.listener.listen(4)
        self.conn = None
        self.accepted = False
        self.data = bytearray()
        self.closed_by_peer = False
        self.reading = True
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self, extra=None):
        e = dict(os.environ)
        e["SDL_AUDIODRIVER"] = "dummy"
        e["HBW_SESSION"] = self.name
        e.update(extra or {})
        return e

    def start(self, cmd, env=None, timeout=120):
        """Starts a runner with HBW_SESSION naming this hub."""
        return Run(cmd, self.env(env), timeout)

    def _serve(self):
        self.listener.settimeout(60)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with self.cond:
            self.conn = conn
            self.accepted = True
            self.cond.notify_all()
        while True:
            with self.cond:
                while not self.reading and self.conn is not None:
                    self.cond.wait()
                if self.conn is None:
                    return
            try:
                conn.settimeout(0.05)
                chunk = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            with self.cond:
                if not chunk:
                    self.closed_by_peer = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.cond.notify_all()

    def wait_connected(self, timeout=30):
        with self.cond:
            return self.cond.wait_for(lambda: self.accepted, timeout)

    def connected_once(self):
        """A runner has connected."""
        with self.cond:
            return self.accepted

    def lines(self):
        """The runner's complete lines so far, as bytes without the line feed."""
        with self.cond:
            return bytes(self.data).split(b"\n")[:-1]

    def messages(self):
        return [json.loads(l) for l in self.lines()]

    def wait_message(self, test, timeout=30):
        """The first message for which test holds, or None after timeout."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in bytes(self.data).split(b"\n")[:-1]:
                    m = json.loads(line)
                    if test(m):
                        return m
                left = end - time.monotonic()
                if left <= 0 or self.closed_by_peer:
                    return None
                self.cond.wait(left)

    def send(self, data):
        """Writes data; False when the runner has closed the link."""
        try:
            self.conn.sendall(data)
            return True
        except OSError:
            return False

    def send_lines(self, objects):
        """Each object as one compact JSON line, all in one write."""
        self.send(b"".join(json.dumps(o, separators=(",", ":")).encode() + b"\n" for o in objects))

    def send_split(self, data, parts, pause=0.05):
        """data in parts writes of about equal length, pause seconds apart."""
        step = max(1, -(-len(data) // parts))
        for k in range(0, len(data), step):
            self.send(data[k:k + step])
            time.sleep(pause)

    def stop_reading(self):
        with self.cond:
            self.reading = False
            self.cond.notify_all()

    def close(self):
        with self.cond:
            conn, self.conn = self.conn, None
            self.cond.notify_all()
        if conn:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()

    def stop(self):
        self.close()
        self.listener.close()


def line(obj):
    return json.dumps(obj, separators=(",", ":")).encode() + b"\n"
