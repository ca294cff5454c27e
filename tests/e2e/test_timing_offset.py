"""The timing offset at the judge routine, on the second game's stand-in
played with every tap 3 frames late: with the port keys offset=3 and
timing-log every note grades 300 and the log gives each tap's delta, +3,
judged as +0; the same taps without the offset grade 100. A build of the
same game whose generated code has no hook point on the judge routine says
so in one line naming the address to hook, and the offset changes
nothing."""
import os
import re
import subprocess

import harness
import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

KEY = "km1"
NO_HOOK = "ryx timing: the judge has no hook (recompile with --hook 0202EE30): no offset"
LINE = re.compile(r"ryx timing: #(\d+) judged (300|100|50|miss) at song frame (-?\d+) \(([+-]\d+), "
                  r"judged as ([+-]\d+)\)(, no tap)?\n")

plan, code, err, v, _ = sr.play_run(KEY, dict(delta=3), args=["--port", "offset=3", "--port", "timing-log"])
check(code == 0 and v, f"offset 3: the run ended with {code}: {err[-300:]}")
n = plan["chart"]["notes"]
kinds = [x.kind for x in sr.assets.decode_chart(sr.assets.charts(KEY)[sr.facts.chart_name(
    sr.facts.game(KEY), 0, 1)])["notes"]]
if v:
    check(v["grade0"] == n and v["songs_cleared"] == 1,
          f"offset 3: all {n} notes 300: {[v['grade' + str(k)] for k in range(5)]}")
lines = LINE.findall(err)
check(len(lines) == n, f"one timing line a judged note: {len(lines)} of {n}")
taps = [ln for ln, kind in zip(lines, kinds) if kind != 2]
check(taps and all(ln[1] == "300" and ln[3] == "+3" and ln[4] == "+0" and not ln[5] for ln in taps),
      f"each tap 3 late, judged on time: {[ln for ln in taps if ln[3] != '+3' or ln[4] != '+0'][:3]}")
check(NO_HOOK not in err and "ryx timing: the judge has no hook" not in err, "the judge is hooked")

plan0, code, err0, v0, _ = sr.play_run(KEY, dict(delta=3))
check(code == 0 and v0, f"no offset: the run ended with {code}")
if v0:
    check(v0["grade1"] == len(taps) and v0["grade0"] == n - len(taps),
          f"without the offset the late taps grade 100: {[v0['grade' + str(k)] for k in range(5)]}")
check(not LINE.search(err0), "no timing log without its port key")

# the same game without the hook point
if not os.path.exists(harness.runner("KM1-standin-nohook")):
    check(False, "no KM1-standin-nohook runner")
    finish()
out = harness.tmpdir()
p = subprocess.run([harness.runner("KM1-standin-nohook"), sr.image(KEY), "--out", out, "--vblanks",
                    str(plan["vblanks"]), "--input", plan["script"], "--port", "offset=3", "--port", "timing-log"],
                   capture_output=True, text=True, timeout=120, env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
code, err1 = p.returncode, p.stderr
v1 = sr.verdict.read(KEY, out) if code == 0 else None
check(code == 0 and v1, f"no hook: the run ended with {code}: {err1[-300:]}")
check(err1.count(NO_HOOK) == 1, f"no hook: the line once: {err1.count(NO_HOOK)}")
check(not LINE.search(err1), "no hook: no judgement is seen")
if v1 and v0:
    check([v1["grade" + str(k)] for k in range(5)] == [v0["grade" + str(k)] for k in range(5)],
          "no hook: the offset changes nothing")
finish()
