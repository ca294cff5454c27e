"""The judge routine of each stand-in is reached through its module at the
described judge address: standin-hooked sets a hook there (as the game
layer does) that logs every note the routine grades; a played song logs
each judged note once, with the frame the routine saw, the note's own
address and the grade the game counted."""
import re

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

for key in sr.GAMES:
    g = sr.facts.game(key)
    plan, code, err, v, _ = sr.play_run(key, dict(delta=1, miss=3), hooked=True)
    check(code == 0 and v, f"{key}: the run ended with {code}: {err[-300:]}")
    if not v:
        continue
    check(f"module STANDIN_{g['code']}_ARM9" in err, f"{key}: its own module")
    lines = re.findall(r"standin hook: #(\d+) note ([0-9A-F]{8}) at (\d+) graded (\d)", err)
    judged = v["grade0"] + v["grade1"] + v["grade2"] + v["grade3"]
    check(len(lines) == judged == v["notes"], f"{key}: {len(lines)} hooked judgements, {judged} judged")
    stride = sr.facts.PICKS["note_stride"]
    notes = sr.facts.heap(g)["notes"]
    for n, addr, frame, grade in lines:
        i = (int(addr, 16) - notes) // stride
        row = v["notes_table"][i] if 0 <= i < len(v["notes_table"]) else None
        check(row is not None and row["grade"] == int(grade) and row["seen"] == int(frame) and row["calls"] == 1,
              f"{key}: judgement #{n} of note {i} ({addr}) at {frame}, graded {grade}: {row}")
    grades = [int(x[3]) for x in lines]
    check(grades.count(3) == plan["expected"]["counts"][3] and grades.count(0) == plan["expected"]["counts"][0],
          f"{key}: the hooked grades agree with the model")
finish()
