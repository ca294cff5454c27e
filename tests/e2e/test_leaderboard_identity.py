"""Leaderboard identity on the stand-in runners, in short windowed runs:
with no files a run makes identity.ini (0600, a new 64-hex token, the name
from its last four characters) in a 0700 Leaderboard folder and its own
leaderboard.ini; the three runners started at once settle on one token
and leave no temporary file; "off" and the default server round-trip byte
for byte; a file:// server address sends nothing and says so."""
import glob
import os
import re
import stat
import subprocess
import sys

from harness import check, finish, tmpdir

try:
    import standin_runs as sr
except ImportError:
    print("no stand-in games in this tree: nothing to check")
    sys.exit(0)
import game_runs  # noqa: E402

sr.skip_unless_built()

IDS = {"ryx": "RYX", "km1": "KM1", "km2": "KM2"}
TOKEN = re.compile(r"^[0-9a-f]{64}$")
work = tmpdir()
env_extra, xvfb = game_runs.window_env(os.path.join(work, "unused"))


def start(key, xdg, vblanks=20):
    env = dict(os.environ)
    env.update(env_extra)
    env["XDG_DATA_HOME"] = xdg
    cmd = [sr.harness.runner(sr.RUNNERS[key]), sr.image(key), "--window", "--fps", "uncapped", "--scale", "1",
           "--vblanks", str(vblanks), "--out", os.path.join(xdg, "out-" + key)]
    return subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)


def finished(p):
    _, err = p.communicate(timeout=120)
    return p.returncode, err


def ini(path):
    out = {}
    for line in open(path).read().split("\n"):
        if line and not line.startswith("#") and "=" in line:
            k, _, v = line.partition("=")
            out[k] = v
    return out


def folder(xdg, name):
    return os.path.join(xdg, "ryx-native", name) + "/"


try:
    # 1. no files at all
    xdg = os.path.join(work, "fresh")
    code, err = finished(start("ryx", xdg))
    check(code == 0, f"fresh run ended with {code}: {err[-400:]}")
    ident = folder(xdg, "Leaderboard") + "identity.ini"
    own = folder(xdg, "RYX") + "leaderboard.ini"
    check(os.path.exists(ident) and os.path.exists(own), "identity.ini and leaderboard.ini written")
    if os.path.exists(ident) and os.path.exists(own):
        i = ini(ident)
        check(bool(TOKEN.match(i.get("token", ""))), f"a new 64-hex token: {i}")
        check(i.get("name") == "Rusher-" + i.get("token", "")[-4:], f"the name from the token's end: {i}")
        check(open(ident).read().endswith(f"name={i['name']}\ntoken={i['token']}\nlinked=0\nold=\n"),
              "identity.ini's lines")
        check(stat.S_IMODE(os.stat(ident).st_mode) == 0o600, "identity.ini is 0600")
        check(stat.S_IMODE(os.stat(own).st_mode) == 0o600, "leaderboard.ini is 0600")
        check(stat.S_IMODE(os.stat(folder(xdg, "Leaderboard")).st_mode) == 0o700, "the Leaderboard folder is 0700")
        o = ini(own)
        check(o.get("token") == i["token"] and o.get("name") == i["name"] and o.get("url") == ""
              and o.get("shown") == "1", f"leaderboard.ini: {o}")

    # 4. the three runners at once, a few times over
    for round_ in range(3):
        xdg = os.path.join(work, f"together{round_}")
        runs = [start(k, xdg) for k in IDS]
        results = [finished(p) for p in runs]
        for k, (code, err) in zip(IDS, results):
            check(code == 0, f"round {round_}: {k} ended with {code}: {err[-300:]}")
        ident = folder(xdg, "Leaderboard") + "identity.ini"
        i = ini(ident) if os.path.exists(ident) else {}
        check(bool(TOKEN.match(i.get("token", ""))) and i.get("old") == "", f"round {round_}: identity.ini {i}")
        tokens = {ini(folder(xdg, g) + "leaderboard.ini").get("token") for g in IDS.values()}
        check(tokens == {i.get("token")}, f"round {round_}: one token in every file: {tokens} {i.get('token')}")
        left = [p for p in glob.glob(os.path.join(xdg, "**", "*"), recursive=True) if ".tmp" in os.path.basename(p)]
        check(not left, f"round {round_}: temporary files left: {left}")

    # 5. the server address: "off" and the default kept byte for byte, file:// refused
    head = ("# Leaderboards (ryx_leaderboard). The token owns your name on the server: keep it private.\n"
            "# (name and token: a copy of Leaderboard/identity.ini's, for older versions)\n")
    token = "0123456789abcdef" * 4
    for url in ("off", "", "file:///x"):
        refuse = url.startswith("file:")
        xdg = os.path.join(work, "url" + str(len(url)))
        os.makedirs(folder(xdg, "RYX"))
        os.makedirs(folder(xdg, "Leaderboard"))
        text = head + f"shown=1\nurl={url}\nname=Hand\ntoken={token}\nsynced=1\n"
        with open(folder(xdg, "RYX") + "leaderboard.ini", "w") as f:
            f.write(text)
        # the refused address has a link and a score to send; the default nothing
        with open(folder(xdg, "Leaderboard") + "identity.ini", "w") as f:
            f.write(f"name=Hand\ntoken={token}\nlinked={0 if refuse else 1}\nold={'f' * 64 + ',' if refuse else ''}\n")
        queue = "RYX/SS01/n/touch 100 3\n"
        if refuse:
            with open(folder(xdg, "RYX") + "leaderboard_unsent.ini", "w") as f:
                f.write(queue)
        code, err = finished(start("ryx", xdg))
        check(code == 0, f"url={url!r}: ended with {code}: {err[-300:]}")
        check(open(folder(xdg, "RYX") + "leaderboard.ini").read() == text, f"url={url!r} round-trips")
        refused = "ryx leaderboard: the server address is not http or https: nothing is sent\n" in err
        check(refused == refuse, f"url={url!r}: refusal logged {refused}: {err[-300:]}")
        check("sent:" not in err and "joined" not in err, f"url={url!r}: nothing sent: {err[-300:]}")
        if refuse:
            check(open(folder(xdg, "RYX") + "leaderboard_unsent.ini").read() == queue, "the queue kept")
            check("file:" not in err, "the address is not logged")
finally:
    if xvfb:
        xvfb.kill()
finish()
