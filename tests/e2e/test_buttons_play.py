"""Button mode on the first game's stand-in: the test song played with
PAD_SOUTH presses alone (--port buttons) grades every note 300, follows the
slider over both its passes (every tick counted) and clears the spinner;
what the game saw of the stylus (its own record of every stylus down, move
and up) equals the golden tables for a tap, a re-press one frame after a
tap and the slider. A press in the lead-in taps the skip button; without
Button mode the presses play nothing.

STAGEHAND_UPDATE_GOLDENS=1 rewrites tests/e2e/golden/buttons_touches.txt."""
import os
import struct

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

KEY = "ryx"
GOLDEN = os.path.join(sr.SRC, "tests", "e2e", "golden", "buttons_touches.txt")
EVENTS = {1: "down", 2: "move", 3: "up"}
G = sr.facts.game(KEY)
NOTES = sr.assets.decode_chart(sr.assets.charts(KEY)[sr.facts.chart_name(G, 0, 1)])["notes"]


def touches(v, first, last):
    """The stylus events the game recorded between two song frames, one a
    line: frame, down/move/up, x, y."""
    ram = v["ram"]

    def word(a):
        return struct.unpack_from("<I", ram, a - 0x02000000)[0]

    block = word(G["play_state"]) + G["replay_buffer_offset"]
    buf, count = word(block), word(block + 8)
    rows = []
    for i in range(count):
        frame, kind, _, x, y = struct.unpack_from("<HBBhh", ram, buf - 0x02000000 + 8 * i)
        if first <= frame <= last:
            rows.append(f"{frame} {EVENTS.get(kind, kind)} {x} {y}")
    return rows


def all_300(v, what):
    check(v["notes"] == len(NOTES) and v["grade0"] == len(NOTES),
          f"{what}: every note 300: {[v['grade' + str(k)] for k in range(5)]}")


plan, code, err, v, _ = sr.play_run(KEY, dict(buttons=True), args=["--port", "buttons"])
check(code == 0 and v, f"the run ended with {code}: {err[-300:]}")
check("ryx buttons: on\n" in err, "Button mode is on")
tables = {}
if v:
    e = plan["expected"]
    all_300(v, "buttons")
    check(v["ticks"] == e["ticks"] and v["max_combo"] == e["max_combo"] and v["score"] == e["score"],
          f"the slider followed over both passes: ticks {v['ticks']} of {e['ticks']}, combo {v['max_combo']}")
    spinners = [i for i, x in enumerate(NOTES) if x.kind == 2]
    check(spinners and all(v["notes_table"][i]["grade"] == 0 for i in spinners), "the spinner cleared")
    tap = NOTES[0]
    slider = [x for x in NOTES if x.kind == 1][0]
    tables["tap"] = touches(v, tap.hit - 5, tap.hit + 5)
    tables["slider"] = touches(v, slider.hit - 5, slider.hit + slider.length * slider.passes + 5)

# a second button pressed one frame after the first note's press: the
# stylus is lifted for a frame and comes down on the next note
first = plan["song_start"] + NOTES[0].hit
code, err, out = sr.run(KEY, ["--vblanks", str(plan["vblanks"]), "--input", plan["script"] + f",{first + 1}:PAD_EAST:1",
                              "--port", "buttons"])
v = sr.verdict.read(KEY, out) if code == 0 else None
check(code == 0 and v, f"re-press: the run ended with {code}")
if v:
    all_300(v, "re-press")  # the early tap on the second note is too early to grade
    tables["re-press"] = touches(v, NOTES[0].hit - 5, NOTES[1].hit + 5)

text = "".join(f"[{name}]\n" + "".join(r + "\n" for r in rows) for name, rows in sorted(tables.items()))
if os.environ.get("STAGEHAND_UPDATE_GOLDENS") == "1":
    with open(GOLDEN, "w") as f:
        f.write(text)
    print("golden rewritten:", GOLDEN)
elif not os.path.exists(GOLDEN):
    check(False, f"no golden {GOLDEN} (STAGEHAND_UPDATE_GOLDENS=1 writes it)")
else:
    with open(GOLDEN) as f:
        golden = f.read()
    check(text == golden, f"the stylus tables differ from {GOLDEN}:\n{text}")

# a press while the first note has not appeared taps the skip button
lead = sr.play.plan(KEY, buttons=True, lead_in_skip=True)
skip = f"{G['skip_x']}:{G['skip_y']}"


def as_press(item):
    """The lead-in's skip tap (in the song) becomes a PAD_SOUTH press."""
    v = int(item.split(":")[0])
    return f"{v}:PAD_SOUTH:1" if f":tap:{skip}:1" in item and v >= lead["song_start"] else item


items = [as_press(i) for i in lead["script"].split(",")]
check(sum(i.endswith(":PAD_SOUTH:1") for i in items) == 1, "lead-in: the skip tap made a press")
code, err, out = sr.run(KEY, ["--vblanks", str(lead["vblanks"]), "--input", ",".join(items), "--port", "buttons"])
v = sr.verdict.read(KEY, out) if code == 0 else None
check(code == 0 and v, f"lead-in: the run ended with {code}")
if v:
    check(v["lead_in_skips"] == 1, f"lead-in: the press skipped it: {v['lead_in_skips']}")
    all_300(v, "lead-in skipped")

# without Button mode the presses are the gamepad's B key only
plan, code, err, v, _ = sr.play_run(KEY, dict(buttons=True), args=["--port", "buttons=off"])
check(code == 0 and v and v["grade0"] == 0, f"buttons=off: nothing played: {v and v['grade0']}")
check("ryx buttons: on" not in err, "buttons=off: not on")
finish()
