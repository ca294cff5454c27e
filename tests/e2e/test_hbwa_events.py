"""Launcher events on the stand-ins with the fake Hubwright: the hello of
each game, save_loaded, the events a fixture save already meets (logged,
not sent) and what a counted song sends in each game, a song under the
game's own autoplay that sends nothing, no connection without HBW_SESSION,
and none under Unlock All."""
import json
import os
import sys

import game_runs
import harness
import save_table
import standin_runs

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
import fake_hub  # noqa: E402

check = harness.check
standin_runs.skip_unless_built()
GOLDEN = os.path.join(os.path.dirname(__file__), "golden")
# songs 1-3 cleared at n, song 0 at e with an S
FIXTURE = ["1-3:n:A:100000", "0:e:S:50000"]


def golden_lines(name):
    with open(os.path.join(GOLDEN, name), "rb") as f:
        return f.read().split(b"\n")[:-1]


def saved(key, entries):
    out = harness.tmpdir()
    path = os.path.join(out, "game.sav")
    with open(path, "wb") as f:
        f.write(save_table.save(key, entries))
    return out, path


def start(hub, key, out, save, args, env=None):
    cmd = [harness.runner(standin_runs.RUNNERS[key]), standin_runs.image(key), "--out", out, "--save", save,
           "--no-dump"] + list(args)
    return hub.start(cmd, env=env)


def hbwa_lines(text):
    return [l.split("] ", 1)[1] for l in text.split("\n") if "ryx hbwa: " in l]


# each game's hello, byte for byte, then save_loaded
hellos = golden_lines("hbwa_hello.txt")
for key, hello in zip(standin_runs.GAMES, hellos):
    out, save = saved(key, [])
    with fake_hub.FakeHub() as hub:
        run = start(hub, key, out, save, ["--vblanks", "30"])
        code = run.wait()
        lines = hub.lines()
        check(code == 0, f"{key}: the run ends with 0, not {code}")
        check(lines[:1] == [hello], f"{key}: first line {lines[:1]}")
        check([json.loads(l)["t"] for l in lines[1:]] == ["save_loaded"], f"{key}: then save_loaded: {lines[1:]}")

# a counted song: the events the save met before are logged, not sent;
# after it the new ones and the repeated clear and S count
met_golden = [l.decode() for l in golden_lines("hbwa_met.txt")]
for key, want_met in zip(standin_runs.GAMES, met_golden):
    plan = standin_runs.play.plan(key, saved=True)
    out, save = saved(key, FIXTURE)
    with fake_hub.FakeHub() as hub:
        run = start(hub, key, out, save, ["--vblanks", str(plan["vblanks"]), "--input", plan["script"],
                                          "--port", "hbwa-print=100"])
        code = run.wait()
        err = run.stderr_text()
        msgs = hub.messages()
    check(code == 0, f"{key} counted song: exit {code}")
    met = [l for l in hbwa_lines(err) if " events met:" in l]
    check(met == [want_met], f"{key}: the events met before the song: {met}")
    check([m["t"] for m in msgs[:2]] == ["hello", "save_loaded"], f"{key}: hello, save_loaded: {msgs[:2]}")
    events = [m["name"] for m in msgs if m["t"] == "event"]
    stage = standin_runs.facts.game(key)["stages"][0].lower()
    want = [f"{key}_clear_{stage}", f"{key}_s_1", f"{key}_tier_n_1", f"{key}_tier_n_2", f"{key}_rank_1"]
    check(events == want, f"{key}: the events after the song: {events}")
    check(all(m["frame"] >= plan["results"] for m in msgs if m["t"] == "event"), "sent once the results are saved")
    logged = [l for l in hbwa_lines(err) if l.startswith("ryx hbwa: event ")]
    check(logged == ["ryx hbwa: event " + e for e in events], f"{key}: each event logged: {logged}")
    check("ryx hbwa: the song is cleared (score 294660)" in err, f"{key}: the song's end judged")

# the game's own autoplay switched on in the song: nothing is sent, and
# what it brought is taken in at the next song
g = standin_runs.facts.game("ryx")
autoplay_word = standin_runs.facts.heap(g)["play"] + g["autoplay_offset"]
plan = standin_runs.play.plan("ryx", saved=True)
second = standin_runs.play.plan("ryx", saved=True, after=plan["map"] + 30, stage=0, no_taps=True)
script = plan["script"] + "," + second["script"]
out, save = saved("ryx", FIXTURE)
with fake_hub.FakeHub() as hub:
    pokes = f"{autoplay_word:08X}:1@{plan['song_start'] + 5},{autoplay_word:08X}:0@{plan['map']}"
    run = start(hub, "ryx", out, save, ["--vblanks", str(second["vblanks"]), "--input", script,
                                        "--port", "poke=" + pokes])
    code = run.wait()
    err = run.stderr_text()
    check(code == 0, f"autoplay: exit {code}")
    check("ryx hbwa: this song is played with the game's autoplay (its demo): what it brings fires nothing" in err,
          "the reason logged")
    check(err.count("ryx hbwa: a song starts") == 2, "two songs")
    check([m["t"] for m in hub.messages()] == ["hello", "save_loaded"], f"nothing sent: {hub.lines()}")
    check("ryx hbwa: event" not in err, "no event")

# without HBW_SESSION no connection is tried
out, save = saved("ryx", FIXTURE)
with fake_hub.FakeHub() as hub:
    env = hub.env()
    del env["HBW_SESSION"]
    cmd = [harness.runner("RYX-standin"), standin_runs.image("ryx"), "--out", out, "--save", save, "--no-dump",
           "--vblanks", "30"]
    run = fake_hub.Run(cmd, env, 60)
    code = run.wait()
    check(code == 0, f"no session: exit {code}")
    check(not hub.connected_once(), "no connection")
    check("ryx hbwa: Hubwright Achievements as velvetrush: no Hubwright here (the events are only logged)"
          in run.stderr_text(), "said so")

# Unlock All (windowed runs): the link stays off
work = harness.tmpdir()
env, server = game_runs.window_env(os.path.join(work, "xdg"))
try:
    out, save = saved("ryx", FIXTURE)
    with fake_hub.FakeHub() as hub:
        run = start(hub, "ryx", out, save, ["--window", "--port", "unlock-all", "--vblanks", "30"], env=env)
        code = run.wait()
        check(code == 0, f"Unlock All: exit {code}")
        check("ryx hbwa: Unlock All: Hubwright Achievements stay off" in run.stderr_text(), "said so")
        check(not hub.connected_once(), "no connection under Unlock All")
finally:
    if server:
        server.kill()

harness.finish()
