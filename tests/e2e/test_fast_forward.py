"""Fast-forward on the second game's stand-in (the one game whose intro is
fast-forwarded; the others skip theirs by the skip button), with the
stylus playing the test song and PAD_SOUTH pressed in its lead-in, twice
in its break (too soon after the last note, then inside it) and after its
last note: the lead-in runs in turbo until 90 frames before the first note
appears, the early break press is "not a break", the next is "a break,
skipped" and runs until 90 frames before the next note appears, the outro
runs until the song scene ends; each fast-forward's start and end (turbo
on and off) are logged in turn, and every note still grades 300."""
import re

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

KEY = "km1"
G = sr.facts.game(KEY)
chart = sr.assets.decode_chart(sr.assets.charts(KEY)[sr.facts.chart_name(G, 0, 1)])
notes, approach = chart["notes"], chart["approach"]
first_appear = notes[0].hit - approach
last_hit = max(x.hit for x in notes)
# the break: the gap between a note's end and the next note's appearance
ends = [x.hit + (x.length * max(x.passes, 1) if x.kind == 1 else 0) for x in notes]
gap = max(range(1, len(notes)), key=lambda i: notes[i].hit - approach - ends[i - 1])
last_over, next_appear, next_hit = max(ends[:gap]), notes[gap].hit - approach, notes[gap].hit
check(first_appear > 200 and next_appear - last_over > 400,
      f"the test song: {first_appear}, {last_over}..{next_appear}")

plan = sr.play.plan(KEY)
at = lambda c: plan["song_start"] + c + 1  # noqa: E731 (the input hook reads the clock c then)
presses = {"intro": 100, "too soon": last_over + 50, "break": last_over + 100, "outro": last_hit + 10}
script = plan["script"] + "".join(f",{at(c)}:PAD_SOUTH:1" for c in presses.values())
code, err, out = sr.run(KEY, ["--vblanks", str(plan["vblanks"]), "--input", script, "--port", "buttons-log"])
v = sr.verdict.read(KEY, out) if code == 0 else None
check(code == 0 and v, f"the run ended with {code}: {err[-300:]}")
if v:
    check(v["grade0"] == len(notes) and v["songs_cleared"] == 1,
          f"every note 300 around the fast-forwards: {[v['grade' + str(k)] for k in range(5)]}")
    check(v["scenes"] == plan["scenes"], f"the scenes as without them: {v['scenes']}")

lines = [ln.split("] ", 1)[1] for ln in err.splitlines() if "ryx buttons:" in ln and "trigger resistance" not in ln]
song_end = plan["song_end"] - plan["song_start"]
expected = [
    f"ryx buttons: fast-forward from song frame {presses['intro']} (the intro)",
    f"ryx buttons: fast-forward over at song frame {first_appear - 90 - 1}",
    f"ryx buttons: a press at song frame {presses['too soon']}, last note over at {last_over}, "
    f"next appears {next_appear} (at {next_hit}): not a break",
    f"ryx buttons: a press at song frame {presses['break']}, last note over at {last_over}, "
    f"next appears {next_appear} (at {next_hit}): a break, skipped",
    f"ryx buttons: fast-forward from song frame {presses['break']} (a break)",
    f"ryx buttons: fast-forward over at song frame {next_appear - 90 - 1}",
    f"ryx buttons: fast-forward from song frame {presses['outro']} (the outro)",
]
check(lines[:len(expected)] == expected, "the fast-forward lines:\n" + "\n".join(lines))
over = re.fullmatch(r"ryx buttons: fast-forward over at song frame (\d+)", lines[-1]) if lines else None
# when the song scene ends its song object goes too: the line may give 0
check(len(lines) == len(expected) + 1 and over and (over.group(1) == "0" or abs(int(over.group(1)) - song_end) <= 2),
      f"the outro ends with the song at {song_end}: {lines[len(expected):]}")
finish()
