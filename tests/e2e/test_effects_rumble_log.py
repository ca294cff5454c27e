"""Combo effects and rumble in a headless run of the first game's song
played in Button mode, through their log keys: with fx the fire is lit at
combo 30, once; combo-log names each combo at a multiple of 10; rumble-log
gives one pulse per judged note, the kind the note asks for (a slider's
head, the end of a combo group, any other hit), a low pulse per slider tick
and one for the spun spinner's end, and motor levels that end in silence.
Without the keys nothing is lit or logged."""
import re

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

KEY = "ryx"
g = sr.facts.game(KEY)
chart = sr.assets.decode_chart(sr.assets.charts(KEY)[sr.facts.chart_name(g, 0, 1)])["notes"]
expected = []
for i, n in enumerate(chart):
    ends = i + 1 == len(chart) or chart[i + 1].new_combo
    expected.append("slider head" if n.kind == 1 else "combo end" if ends else "hit")

plan, code, err, v, _ = sr.play_run(KEY, dict(buttons=True), args=["--port", "buttons", "--port", "fx", "--port",
                                                                  "combo-log", "--port", "rumble-log"])
check(code == 0 and v and v["grade0"] == len(chart), f"the run ended with {code}")
check(err.count("ryx fx: lit at combo 30") == 1, "the fire is lit at combo 30, once")
combos = [int(c) for c in re.findall(r"ryx fx: combo (\d+) at VBlank \d+", err)]
check([c for c in combos if c] == [10, 20, 30, 40], f"the combo log: {combos}")

judged = re.findall(r"ryx rumble: (low|medium|high) (hit|combo end|slider head|miss) at song frame", err)
check([e for _, e in judged] == expected, f"one pulse a judged note, of its kind: {judged[:6]}...")
check(all((k == "high") == (e == "combo end") for k, e in judged), "a group's end is a high pulse")
ticks = len(re.findall(r"ryx rumble: low slider tick", err))
# a slider's pass ends before its last count as ticks; the last is its tail
sliders = sum(n.kind == 1 for n in chart)
inner = sum(max(n.passes, 1) - 1 for n in chart if n.kind == 1)
check(v and inner and ticks == inner and v["ticks"] == inner + sliders,
      f"a low pulse per tick inside a slider: {ticks} of {inner} ({v and v['ticks']} pass ends)")
check(err.count("ryx rumble: medium slider tail") == sliders, "each slider's tail")
check(err.count("ryx rumble: high spinner end") == sum(n.kind == 2 for n in chart), "the spun spinner's end")
motors = re.findall(r"ryx rumble: motors (\d+) (\d+) at VBlank", err)
silent = [i for i, m in enumerate(motors) if m == ("0", "0")]
check(motors and silent and silent[-1] == len(motors) - 1, f"the motors end in silence: {motors[-3:]}")
check(all(b - a > 1 for a, b in zip(silent, silent[1:])), "silence is sent once at a time")

_, code, err, _, _ = sr.play_run(KEY, dict(buttons=True), args=["--port", "buttons"])
check(code == 0 and "ryx fx: lit" not in err and "ryx rumble:" not in err, "without the keys: no fire, no lines")
finish()
