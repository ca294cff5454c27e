"""The Python fake HTTP server that end-to-end runs use: scripted answers,
recorded requests, a closed or silent connection, and its program form."""
import http.client
import json
import os
import socket
import subprocess
import sys
import time

from harness import check, finish, tmpdir

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
import fake_http  # noqa: E402

fake_http.unset_proxies()


def exchange(port, method, target, body=None, headers=None, timeout=5):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    c.request(method, target, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, r.getheader("Transfer-Encoding"), data


script = {
    "/v1/score": {"status": 409, "body": "{\"error\":\"name taken\"}"},
    "/chunked": {"status": 200, "body": "c" * 2500, "chunked": True},
    "/big": {"oversize": 100000},
    "/closed": {"close": True},
    "/silent": {"silent": True},
    "/seq": [{"status": 409, "body": "name taken"}, {"status": 200, "body": "ok"}],
}
with fake_http.FakeHttpServer(script) as server:
    status, _, body = exchange(server.port, "POST", "/v1/score?x=1", body=b"{\"name\":\"me\"}",
                               headers={"Content-Type": "application/json", "User-Agent": "ryx-native/1.3.5"})
    check(status == 409 and body == b"{\"error\":\"name taken\"}", f"scripted 409: {status} {body!r}")
    status, _, body = exchange(server.port, "GET", "/nowhere")
    check(status == 404 and body == b"", f"unscripted path: {status} {body!r}")
    status, te, body = exchange(server.port, "GET", "/chunked")
    check(status == 200 and te == "chunked" and body == b"c" * 2500, f"chunked: {status} {te} {len(body)}")
    status, _, body = exchange(server.port, "GET", "/big")
    check(status == 200 and body == b"x" * 100000, f"oversize: {status} {len(body)}")
    try:
        exchange(server.port, "GET", "/closed")
        check(False, "a closed connection gave an answer")
    except (http.client.RemoteDisconnected, ConnectionResetError):
        pass
    started = time.monotonic()
    try:
        exchange(server.port, "GET", "/silent", timeout=0.3)
        check(False, "the silent path answered")
    except socket.timeout:
        pass
    check(time.monotonic() - started < 3, "the silent path held the client past its own time-out")
    # a list answers in turn, its last answer then every later request
    seq = [exchange(server.port, "POST", "/seq", body=b"{}")[0::2] for _ in range(3)]
    check(seq == [(409, b"name taken"), (200, b"ok"), (200, b"ok")], f"answer sequence: {seq}")
    check(script["/seq"][0]["status"] == 409, "the caller's script is left as it was")
    reqs = server.requests()
    check(len(reqs) == 9, f"nine requests recorded: {len(reqs)}")
    first = reqs[0]
    check(first["method"] == "POST" and first["target"] == "/v1/score?x=1" and first["path"] == "/v1/score",
          f"request line: {first}")
    check(first["headers"].get("content-type") == "application/json", f"header names in lower case: {first}")
    check(first["body"] == "{\"name\":\"me\"}", f"body: {first}")

# the program form: port file, request log, the same answers
work = tmpdir()
with open(os.path.join(work, "script.json"), "w") as f:
    json.dump({"/ok": {"body": "fine"}}, f)
port_file = os.path.join(work, "port")
log = os.path.join(work, "requests.jsonl")
proc = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(fake_http.__file__), "fake_http.py"),
                         "--script", os.path.join(work, "script.json"), "--port-file", port_file, "--log", log])
try:
    for _ in range(500):
        if os.path.exists(port_file):
            break
        time.sleep(0.01)
    port = int(open(port_file).read())
    status, _, body = exchange(port, "GET", "/ok?token=t")
    check(status == 200 and body == b"fine", f"program: {status} {body!r}")
    lines = [json.loads(line) for line in open(log)]
    check(len(lines) == 1 and lines[0]["target"] == "/ok?token=t", f"request log: {lines}")
finally:
    proc.kill()
    proc.wait()

finish()
