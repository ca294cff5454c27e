"""Windowed stand-in runs against the fake achievements server: the stored
token signs in, the set loads, the test build's "ra-test-byte" sets the
trigger byte at VBlank 300 and exactly one award goes out with the game's
hash; login.ini is rewritten with mode 0600 in a 0700 folder, and neither
the token nor the password appears in the log. A server that never answers
does not make a 600-VBlank run slower than one with no server at all."""
import json
import os
import socket
import stat
import subprocess
import sys
import time

import harness
import standin_runs
import xtest

sys.path.insert(0, os.path.join(standin_runs.SRC, "tests", "fakes"))
import fake_http  # noqa: E402

fake_http.unset_proxies()

TOKEN = "tok-5f3a9c"
TRIGGER = 0x023E0000  # a main RAM byte the stand-in leaves alone
PATCH = {"Success": True, "PatchData": {
    "ID": 7, "Title": "Velvet Rush", "ConsoleID": 18, "ImageIcon": "/Images/1.png", "RichPresencePatch": "",
    "Leaderboards": [], "Achievements": [
        {"ID": 101, "Title": "First tap", "Description": "Tap once", "Points": 5, "Flags": 3,
         "MemAddr": "0xH%06x=1" % (TRIGGER - 0x02000000), "Author": "a", "BadgeName": "1", "Created": 1,
         "Modified": 1}]}}
ANSWERS = {
    "login": {"Success": True, "User": "Bob", "Token": TOKEN, "Score": 5, "Messages": 0, "DisplayName": "Bobby"},
    "gameid": {"Success": True, "GameID": 7},
    "patch": PATCH,
    "postactivity": {"Success": True},
    "unlocks": {"Success": True, "UserUnlocks": []},
    "awardachievement": {"Success": True, "Score": 10, "AchievementID": 101, "AchievementsRemaining": 0},
    "ping": {"Success": True},
}


def skip(why):
    print("skipped:", why)
    sys.exit(0)


def start_server(folder, script):
    path = os.path.join(folder, "script.json")
    with open(path, "w") as f:
        json.dump(script, f)
    port_file = os.path.join(folder, "port")
    log = os.path.join(folder, "requests.jsonl")
    proc = subprocess.Popen([sys.executable, os.path.join(standin_runs.SRC, "tests", "fakes", "fake_http.py"),
                             "--script", path, "--port-file", port_file, "--log", log])
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, int(open(port_file).read()), log
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("the fake server did not start")


def requests(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def run(display, host, share, vblanks=600, extra=()):
    out = harness.tmpdir()
    env = dict(os.environ, DISPLAY=display, LP_NUM_THREADS="2", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=share,
               STAGEHAND_RA_HOST=host)
    cmd = [harness.runner("RYX-standin"), standin_runs.image("ryx"), "--window", "--mute", "--out", out,
           "--vblanks", str(vblanks), "--port", "ra-log"] + list(extra)
    started = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=180, env=env)
    text = p.stdout + p.stderr
    # and every text file the run wrote (its log among them)
    for name in sorted(os.listdir(out)):
        if name.endswith((".log", ".txt")):
            with open(os.path.join(out, name), errors="replace") as f:
                text += f.read()
    return p.returncode, text, time.monotonic() - started


def login_file(share, text=None):
    folder = os.path.join(share, "ryx-native", "RetroAchievements")
    path = os.path.join(folder, "login.ini")
    if text is not None:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
    return path


def wired():
    """The game layer's start and input hook call the module (a source of
    game/ outside game/achievements calls ra_init and ra_frame)."""
    calls = set()
    root = os.path.join(standin_runs.SRC, "game")
    for folder, _, names in os.walk(root):
        if os.path.basename(folder) == "achievements":
            continue
        for name in names:
            if name.endswith(".cpp"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    text = f.read()
                calls.update(c for c in ("ra_init();", "ra_frame(") if c in text)
    return len(calls) == 2


def main():
    if not wired():
        skip("the game layer does not call ra_init and ra_frame yet")
    if not standin_runs.built() or not os.path.exists(harness.runner("RYX-standin")):
        skip("the stand-ins are not built in " + harness.BUILD)
    xvfb, display = xtest.start_xvfb(640, 480)
    if not xvfb:
        skip("no Xvfb")
    try:
        folder = harness.tmpdir()
        script = {"/dorequest.php?r=" + r: {"body": json.dumps(a)} for r, a in ANSWERS.items()}
        server, port, log = start_server(folder, script)
        share = os.path.join(folder, "share")
        path = login_file(share, "user=Bob\r\ntoken=%s\r\n" % TOKEN)
        try:
            code, text, _ = run(display, "http://127.0.0.1:%d" % port, share,
                                extra=["--port", "ra-test-byte=0x%08X:1@300" % TRIGGER])
        finally:
            server.kill()
            server.wait()
        harness.check(code == 0, f"the run ends with 0: {code}\n{text[-2000:]}")
        reqs = requests(log)
        kinds = [r["body"].split("&", 1)[0] for r in reqs]
        harness.check(kinds[:5] == ["r=login", "r=gameid", "r=patch", "r=postactivity", "r=unlocks"],
                      f"sign-in and load in order: {kinds}")
        awards = [r for r in reqs if r["body"].startswith("r=awardachievement&")]
        with open(os.path.join(harness.BUILD, "standin", "ryx.hash")) as f:
            game_hash = f.read().split()[0]
        harness.check(len(awards) == 1, f"exactly one award: {kinds}")
        harness.check(awards and ("&a=101&h=0&m=%s&" % game_hash) in awards[0]["body"],
                      f"the award names achievement 101 and the game's hash {game_hash}: {awards}")
        harness.check("ryx ra: Achievement unlocked: First tap (5)  Tap once" in text, "the unlock toast's line")
        harness.check(TOKEN not in text and "token=" not in text, "the token is not in the log")
        harness.check("dorequest" not in text and "127.0.0.1" not in text, "no URL in the log")
        st = os.stat(path)
        harness.check(stat.S_IMODE(st.st_mode) == 0o600, f"login.ini mode 0600: {oct(st.st_mode)}")
        harness.check(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700, "its folder is 0700")
        with open(path) as f:
            harness.check(f.read().endswith("user=Bob\ntoken=%s\n" % TOKEN), "login.ini holds user and token")

        # A server that takes every connection and never answers, against no
        # server at all (a port nobody listens on).
        silent = {"/dorequest.php": {"silent": True}}
        hung, hung_port, hung_log = start_server(harness.tmpdir(), silent)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed_port = s.getsockname()[1]
        try:
            share2 = os.path.join(harness.tmpdir(), "share")
            login_file(share2, "user=Bob\ntoken=%s\n" % TOKEN)
            code_n, text_n, none_s = run(display, "http://127.0.0.1:%d" % closed_port, share2)
            code_h, text_h, hung_s = run(display, "http://127.0.0.1:%d" % hung_port, share2)
        finally:
            hung.kill()
            hung.wait()
        harness.check(code_n == 0 and code_h == 0, f"both runs end with 0: {code_n} {code_h}\n{text_h[-1500:]}")
        harness.check(len(requests(hung_log)) == 1, "the hung server got the sign-in")
        harness.check("Sign-in failed: the server did not answer" in text_n, "no server: the sign-in fails")
        # A frame step held by the worker's wait would add at least its
        # 10-second low-speed limit.
        harness.check(hung_s < none_s + 5, f"a hung server costs the run no time: {hung_s:.1f} s vs {none_s:.1f} s")
    finally:
        xvfb.kill()
        xvfb.wait()
    harness.finish()


main()
