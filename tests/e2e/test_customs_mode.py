"""Customs mode on the Velvet Rush stand-in, headless: the start save made
by the game's first boot (and, when the tutorial never reaches the main
menu, no start save and the log saying why); a custom charted "eh" asked at
"n" plays "e" from power-on by the autopilot and keeps its result in
scores.ini, which a lower score and an autoplay play leave as it is; a
launch from the results hands the fake runner a session.sav equal to
pristine.sav byte for byte, the parent's own save written before the copy
and not after; the boot route waiting for a late title and stopping on a
wrong scene; the walk from the results through a scene between them and the
map."""
import os
import re
import shutil
import subprocess
import time

import harness
import standin_runs as sr
from harness import check, finish, tmpdir

sr.skip_unless_built()
RUNNER = harness.runner(sr.RUNNERS["ryx"])
FAKE = harness.runner("fake_runner")
G = sr.facts.game("ryx")
work = tmpdir()
customs = os.path.join(work, "customs")
PRISTINE = os.path.join(customs, "pristine.sav")
SESSION = os.path.join(customs, "session.sav")


def runner(args, image=None, env=None, timeout=120, dump=False):
    """A headless run of the stand-in's runner; (exit code, stderr)."""
    cmd = [RUNNER, image or sr.image("ryx")] + ([] if dump else ["--no-dump"]) + list(args)
    e = dict(os.environ, SDL_AUDIODRIVER="dummy")
    e.update(env or {})
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=e)
    return p.returncode, p.stderr


def lines(err):
    return re.findall(r"ryx customs: (.*)", err)


def scene_seen(err, scene):
    m = re.search(r"ryx customs: scene %08X at VBlank (\d+)" % scene, err)
    return int(m.group(1)) if m else None


# ---- the start save ----
code, err = runner(["--out", os.path.join(work, "o"), "--save", os.path.join(work, "campaign.sav"), "--port",
                    "customs-dir=" + customs, "--port", "customs-make-start-save"])
if not any(line.startswith("making the start save") for line in lines(err)):
    print("the game layer's start does not run customs mode in this build: nothing to check")
    finish()
    raise SystemExit(0)
check(code == 0, f"customs-make-start-save ended with {code}\n{err}")
check(os.path.exists(PRISTINE) and os.path.getsize(PRISTINE) > 0, "a non-empty pristine.sav")
first_log = os.path.join(customs, "first-boot", "first-boot.log")
first = open(first_log).read() if os.path.exists(first_log) else ""
check("ryx customs: first boot: the main menu at VBlank" in first, f"the main-menu line in the first boot's log\n{first}")
check(f"the start save made: {PRISTINE}" in lines(err), f"the start save's line: {lines(err)}")

# a tutorial that never ends: no start save, the logs say why
other = os.path.join(work, "customs-no-menu")
code, err = runner(["--out", os.path.join(work, "o"), "--save", os.path.join(work, "campaign2.sav"), "--port",
                    "customs-dir=" + other, "--port", "customs-make-start-save"],
                   image=sr.knobbed("ryx", sr.facts.PICKS["knob_no_menu"], work))
check(code == 1, f"a start save that was not made ends the run with 1, not {code}")
check(not os.path.exists(os.path.join(other, "pristine.sav")), "no pristine.sav without a main menu")
no_menu_log = os.path.join(other, "first-boot", "first-boot.log")
check("the game's first boot did not make a save (its log: " + no_menu_log + ")" in lines(err), f"why\n{err}")
text = open(no_menu_log).read() if os.path.exists(no_menu_log) else ""
check(re.search(r"first boot: no main menu by VBlank 7001 \(scene %08X\): giving up" % sr.facts.OWN["ryx"]["scene_tutorial"],
                text), f"the child's own line\n{text}")

# ---- a custom played and scored ----
os.makedirs(os.path.join(customs, "T0"))
with open(os.path.join(customs, "T0", "custom.ini"), "w") as f:
    f.write("title=Test Song\nartist=Me\nstage=SS01\nstage_index=0\nreplaces=SS01\ndifficulties=eh\n")
CAMPAIGN = os.path.join(work, "campaign.sav")


def customs_run(name, extra=(), script=None, image=None, env=None, dump=False):
    """A customs-mode run of T0 asked at n on a fresh session.sav; (exit
    code, stderr, output folder)."""
    shutil.copy(PRISTINE, SESSION)
    out = os.path.join(work, name)
    args = ["--out", out, "--save", SESSION, "--port", "customs-dir=" + customs, "--port", "custom=T0", "--port",
            "difficulty=n", "--port", "campaign-save=" + CAMPAIGN, "--port", "scene-log"] + list(extra)
    if script:
        args += ["--input", script]
    code, err = runner(args, image=image, env=env, dump=dump)
    return code, err, out


def scores():
    path = os.path.join(customs, "scores.ini")
    return open(path).read() if os.path.exists(path) else ""


code, err, _ = customs_run("probe", ["--port", "customs-quit", "--vblanks", "9000"])
song_seen = scene_seen(err, G["scene_song"])
check(song_seen is not None, f"the autopilot reached the song\n{err}")
check("Test Song has no Normal chart: Easy instead (charted: eh)" in lines(err), f"the fallback line\n{err}")


def song_script(**options):
    """play.py's song (Easy, the test song) moved to the VBlank at which the
    autopilot's song begins: its frame is the VBlank before the hook sees it."""
    plan = sr.play.plan("ryx", stage=0, difficulty="e", saved=True, **options)
    shift = song_seen - 1 - plan["song_start"]
    items = []
    for item in plan["script"].split(","):
        v, rest = item.split(":", 1)
        if int(v) >= plan["song_start"]:
            items.append(f"{int(v) + shift}:{rest}")
    return ",".join(items)


code, err, out = customs_run("scored", ["--port", "customs-quit"], song_script(), dump=True)
v = sr.verdict.read("ryx", out)
check(code == 0, f"the scored run ended with {code}")
check(v["difficulty"] == 0 and v["stage"] == 0, f"Easy of the first stage played: {v['difficulty']} {v['stage']}")
played = [line for line in lines(err) if line.startswith("Test Song Easy: score")]
check(played == [f"Test Song Easy: score {v['score']} (300 x{v['grade0']}, 100 x0, 50 x0, miss x0), cleared"],
      f"the result line: {played}")
best = f"T0.e={v['score']} {v['grade0']} 0 0 0 1"
check(scores().splitlines()[2:] == [best], f"scores.ini:\n{scores()}")
results_seen = scene_seen(err, G["scene_results"])
check(results_seen is not None and "stopped: VBlank limit" in err, "the run ended after the results")

code, err, _ = customs_run("lower", ["--port", "customs-quit"], song_script(miss=3))
check(code == 0 and any("miss x3" in line for line in lines(err)), f"the lower play: {lines(err)}")
check(scores().splitlines()[2:] == [best], f"a lower score leaves the best:\n{scores()}")
code, err, _ = customs_run("autoplay", ["--port", "customs-quit", "--port", "autoplay=1"], song_script(delta=1))
check("played with autoplay: the score is not kept" in lines(err), f"the autoplay play's line: {lines(err)}")
check(scores().splitlines()[2:] == [best], f"an autoplay play leaves the best:\n{scores()}")

# ---- a launch from the results: the child's session.sav is the start save ----
record = os.path.join(work, "record.txt")
ended = os.path.join(work, "parent-ended")
code, err, out = customs_run("launch", ["--port", f"customs-again={results_seen + 2}", "--port",
                                        "customs-test-runner=" + FAKE], song_script(),
                             env={"FAKE_RUNNER_RECORD": record, "FAKE_RUNNER_WAIT_FILE": ended})
check(code == 0, f"the launching run ended with {code}")
open(ended, "w").close()  # the child reads its save now
for _ in range(500):
    if os.path.exists(record) and "done" in open(record).read():
        break
    time.sleep(0.02)
recorded = open(record).read() if os.path.exists(record) else ""
args = re.findall(r"^arg \d+: (.*)$", recorded, re.M)
check(args[:16] == [FAKE, sr.image("ryx"), "--window", "--save", SESSION, "--out", out, "--port",
                    "customs-dir=" + customs, "--port", "custom=T0", "--port", "difficulty=e", "--port",
                    "campaign-save=" + CAMPAIGN, "--port"], f"the child's arguments: {args}")
check(os.path.exists(record + ".save") and open(record + ".save", "rb").read() == open(PRISTINE, "rb").read(),
      "the child's session.sav, read once the parent has ended, is pristine.sav")
# the parent had a save to write: it went before the copy, and not after
writes = [m.start() for m in re.finditer(r"backup memory written to " + re.escape(SESSION), err)]
started = err.find("ryx customs: started fake_runner")
check(len(writes) == 1 and 0 <= writes[0] < started, f"the parent's save written once, before the start\n{err}")

# ---- the boot route: a late title, a wrong scene ----
code, err, _ = customs_run("late", ["--vblanks", "6000"], image=sr.knobbed("ryx", sr.facts.PICKS["knob_late"], work))
# the title begins in frame 1500 and is seen at VBlank 1501
held = sr.facts.PICKS["title_at"] + sr.facts.PICKS["knob_late_frames"] + 1 - G["route"][0][0]
check(f"the route found scene {sr.facts.OWN['ryx']['scene_power_on']:08X} at VBlank 950, not {G['scene_title']:08X}: "
      "waiting for it" in lines(err), f"the wait: {lines(err)}")
check(any(line.endswith(f"after a {held}-frame wait: 600 frames to settle") for line in lines(err)),
      f"the settle after {held} frames: {lines(err)}")
check("on its way into SS01" in lines(err) and scene_seen(err, G["scene_intro"]), f"the late route's end\n{err}")
code, err, _ = customs_run("wrong", ["--vblanks", "8000"], image=sr.knobbed("ryx", sr.facts.PICKS["knob_wrong"], work))
check(any(line.endswith(f"not {G['scene_difficulty']:08X}: autopilot stopped") for line in lines(err)),
      f"the route stopped on the wrong scene: {lines(err)}")

# ---- the walk from the results through the scene after them ----
code, err, out = customs_run("walk", ["--vblanks", str(results_seen + 600)], song_script(),
                             image=sr.knobbed("ryx", sr.facts.PICKS["knob_after_results"], work))
error = sr.facts.OWN["ryx"]["scene_error"]
check(f"scene {error:08X} after the results: through it to the map" in lines(err), f"the walk began\n{err}")
map_at = [int(m) for m in re.findall(r"scene %08X at VBlank (\d+)" % G["scene_map"], err)]
check(map_at and map_at[-1] > results_seen and "no map after" not in err, f"the map after the walk: {map_at}")
finish()
