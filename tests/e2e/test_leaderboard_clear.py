"""A counted clear on the first game's stand-in, in a windowed run against
the fake board server: the song starts counted, its board is fetched while
it plays, the clear becomes a line of leaderboard_bests.ini and one POST
/v1/score whose body equals the golden, and once the server said 200 the
unsent file is gone. Neither the token nor the server's address reaches
the log.

STAGEHAND_UPDATE_GOLDENS=1 rewrites tests/e2e/golden/leaderboard_score.json."""
import json
import os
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

sys.path.insert(0, os.path.join(sr.SRC, "tests", "fakes"))
import fake_http  # noqa: E402

fake_http.unset_proxies()
GOLDEN = os.path.join(sr.SRC, "tests", "e2e", "golden", "leaderboard_score.json")
TOKEN = "5eed" * 16
STAGE = 4  # a short song
KEY = "RYX/" + sr.facts.game("ryx")["stages"][STAGE] + "/n/touch"

work = tmpdir()
xdg = os.path.join(work, "xdg")
env, xvfb = game_runs.window_env(xdg)
data = os.path.join(xdg, "ryx-native", "RYX") + "/"
shared = os.path.join(xdg, "ryx-native", "Leaderboard") + "/"
os.makedirs(data)
os.makedirs(shared)
with open(data + "RYX.sav", "wb") as f:
    f.write(sr.fresh_save("ryx"))

script = {"/v1/score": {"status": 200, "body": "{}"},
          "/v1/board": {"status": 200, "body": "{\"entries\":[{\"name\":\"Rival\",\"score\":99999}]}"}}
try:
    with fake_http.FakeHttpServer(script) as server:
        with open(shared + "identity.ini", "w") as f:
            f.write(f"name=Stage Hand\ntoken={TOKEN}\nlinked=1\nold=\n")
        with open(data + "leaderboard.ini", "w") as f:
            f.write(f"shown=1\nurl={server.url('')}\nname=Stage Hand\ntoken={TOKEN}\nsynced=1\n")
        plan = sr.play.plan("ryx", stage=STAGE, saved=True)
        e = plan["expected"]
        full = dict(os.environ)
        full.update(env)
        cmd = [sr.harness.runner("RYX-standin"), sr.image("ryx"), "--window", "--fps", "uncapped", "--scale", "1",
               "--vblanks", str(plan["song_end"] + 90), "--input", plan["script"], "--out", work]
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=600, env=full)
        err = p.stderr
        check(p.returncode == 0, f"the run ended with {p.returncode}: {err[-400:]}")
        check(e["outcome"] == "cleared" and e["score"] > 0, f"the plan clears the song: {e}")
        check(f"ryx leaderboard: a song starts: stage {STAGE}, difficulty 1, counts\n" in err, "the song counts")
        check(f"ryx leaderboard: {KEY} cleared, {e['score']}\n" in err, f"the clear logged: {err[-600:]}")
        bests = open(data + "leaderboard_bests.ini").read() if os.path.exists(data + "leaderboard_bests.ini") else ""
        check(bests == f"{KEY}={e['score']}\n", f"the bests line: {bests!r}")

        posts = [r for r in server.requests() if r["path"] == "/v1/score"]
        check(len(posts) == 1, f"one score posted: {len(posts)}")
        if posts:
            body = posts[0]["body"]
            if os.environ.get("STAGEHAND_UPDATE_GOLDENS"):
                with open(GOLDEN, "w") as f:
                    f.write(body + "\n")
            golden = open(GOLDEN).read().rstrip("\n") if os.path.exists(GOLDEN) else None
            check(body == golden, f"the body equals the golden:\n{body}\n{golden}")
            sent = json.loads(body)
            check(sent["score"] == e["score"] and sent["combo"] == e["max_combo"],
                  f"the song's score and highest combo: {sent} {e['max_combo']}")
            check(posts[0]["headers"].get("content-type") == "application/json", "posted as JSON")
            check(f"ryx leaderboard: {KEY} sent: 200\n" in err, "the answer logged with its status")
        check(not os.path.exists(data + "leaderboard_unsent.ini"), "the queue file is gone after 200")

        query = "game=RYX&chart=" + KEY.split("/")[1] + "&diff=n&mode=touch"
        boards = [r["target"] for r in server.requests() if r["path"] == "/v1/board"]
        check(f"/v1/board?{query}&limit=50&token={TOKEN}" in boards, f"the board fetched in the song: {boards}")
        check(TOKEN not in err and "127.0.0.1" not in err, "neither the token nor the address logged")
finally:
    if xvfb:
        xvfb.kill()
finish()
