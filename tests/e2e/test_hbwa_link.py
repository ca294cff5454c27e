"""The link to the fake Hubwright in a stand-in run: lines joined, split and
overlong, lines dropped, a list with unlocked ids and a rule that does not
parse, a peek left unanswered (the runner gives no memory reader), and a
hub that closes or stops reading: the run goes on to its VBlank limit and
logs the closed link once."""
import os
import sys
import time

import harness
import standin_runs

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
import fake_hub  # noqa: E402
from fake_hub import line  # noqa: E402

check = harness.check
standin_runs.skip_unless_built()
CLOSED = "ryx hbwa: the link to Hubwright is closed"


def start(hub, vblanks, args=()):
    out = harness.tmpdir()
    save = os.path.join(out, "game.sav")
    with open(save, "wb") as f:
        f.write(standin_runs.fresh_save("ryx"))
    cmd = [harness.runner("RYX-standin"), standin_runs.image("ryx"), "--out", out, "--save", save, "--no-dump",
           "--vblanks", str(vblanks)] + list(args)
    run = hub.start(cmd)
    check(hub.wait_connected(), "the runner connects")
    check(hub.wait_message(lambda m: m["t"] == "save_loaded") is not None, "save_loaded")
    return run


def rules_list(n, extra=None):
    """A list of n rules that parse (answered with "rules": n)."""
    o = {"t": "list", "achievements": [{"id": 100 + k, "trigger": "0xH0000=1"} for k in range(n)]}
    o.update(extra or {})
    return line(o)


def wait_answers(hub, count, timeout=20):
    """The hub's answers so far (list_ok, broken, mem) once count are there."""
    end = time.monotonic() + timeout
    while True:
        got = [m for m in hub.messages() if m["t"] in ("list_ok", "broken", "mem")]
        if len(got) >= count or time.monotonic() > end:
            return got
        time.sleep(0.02)


def ended_at_limit(run, what):
    code = run.wait()
    err = run.stderr_text()
    check(code == 0, f"{what}: exit {code}")
    check("stopped: VBlank limit" in err, f"{what}: the run reaches its VBlank limit")
    check(err.count(CLOSED) == 1, f"{what}: the closed link logged once ({err.count(CLOSED)})")


# framing: each handled list answers with its own rule count
with fake_hub.FakeHub() as hub:
    run = start(hub, 6000)
    hub.send(rules_list(1) + rules_list(2))
    hub.send_split(rules_list(3), 3)
    hub.send(b"x" * 300000 + b"\n" + rules_list(4))
    hub.send(b"not json\n" + line({"t": "nope"}) + b"[1,2]\n" + line({"no": "type"}) + rules_list(5))
    # a peek gets no answer without a memory reader
    hub.send(line({"t": "peek", "address": 0x02000000, "size": 4, "seq": 1}) + rules_list(6))
    # unlocked ids skipped, a rule that does not parse reported
    hub.send(line({"t": "list", "achievements": [{"id": 1, "trigger": "0xH0000=1"}, {"id": 2, "trigger": "0xH0001=1"},
                                                 {"id": 3, "trigger": "bad rule"}, {"id": 4, "trigger": "0xH0002=1"}],
                   "unlocked": [2, 4]}))
    got = wait_answers(hub, 8)
    rules = [m.get("rules") for m in got if m["t"] == "list_ok"]
    check(rules == [1, 2, 3, 4, 5, 6, 1], f"lists handled: {rules}")
    check({"t": "broken", "id": 3, "why": "rule didn't parse"} in got, f"the broken rule: {got}")
    check(not any(m["t"] == "mem" for m in hub.messages()), "no answer to peek")
    hub.close()
    ended_at_limit(run, "framing")

# the hub closes at VBlank 100
with fake_hub.FakeHub() as hub:
    run = start(hub, 3000, ["--port", "hbwa-print=100"])
    check(run.wait_line("events met:") is not None, "VBlank 100 reached")
    hub.close()
    ended_at_limit(run, "closed")

# the hub stops reading while the runner has much to say
with fake_hub.FakeHub() as hub:
    run = start(hub, 3000, ["--port", "hbwa-print=100"])
    hub.stop_reading()
    hub.send(line({"t": "list"}) * 20000)
    ended_at_limit(run, "stalled")

harness.finish()
