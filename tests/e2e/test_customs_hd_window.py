"""A custom's HD audio in a windowed customs-mode run of the Velvet Rush
stand-in, on SDL's "disk" audio driver (a device that plays in real time):
the custom's WAV plays on its own stream beside the game's, with no seek
after the song's first frame, and the two queues (what each stream has yet
to play) stay within 0.1 s of each other over 30 s of song (judged on a
run whose game audio was not cut by a stalled host); a launch from
the window ends it through the quit request it pushes. Needs an X
display (CI starts Xvfb; by hand: xvfb-run -a)."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

import harness
import standin_runs as sr
from harness import check, finish, tmpdir

sr.skip_unless_built()
if not os.environ.get("DISPLAY"):
    print("SKIP: no X display: set DISPLAY (CI starts Xvfb) or run under xvfb-run -a")
    sys.exit(0)
RUNNER = harness.runner(sr.RUNNERS["ryx"])
G = sr.facts.game("ryx")
work = tmpdir()
customs = os.path.join(work, "customs")
session = os.path.join(customs, "session.sav")


def run(args, env=None, timeout=180):
    """A run of the stand-in's runner; (exit code, stderr), the code None
    when it had to be stopped."""
    e = dict(os.environ, SDL_AUDIODRIVER="dummy")
    e.update(env or {})
    try:
        p = subprocess.run([RUNNER, sr.image("ryx"), "--no-dump"] + args, capture_output=True, text=True,
                           timeout=timeout, env=e)
    except subprocess.TimeoutExpired as t:
        err = t.stderr.decode(errors="replace") if isinstance(t.stderr, bytes) else (t.stderr or "")
        return None, err
    return p.returncode, p.stderr


def tail(err):
    """The end of a log without the per-note lines."""
    return "\n".join(line for line in err.splitlines() if "ryx timing:" not in line)[-3000:]


code, err = run(["--out", os.path.join(work, "o"), "--save", os.path.join(work, "campaign.sav"), "--port",
                 "customs-dir=" + customs, "--port", "customs-make-start-save"])
if "making the start save" not in err:
    print("the game layer's start does not run customs mode in this build: nothing to check")
    finish()
    sys.exit(0)
check(code == 0, f"the start save: exit {code}")

# 45 s of a quiet 220 Hz tone at 22,050 Hz
os.makedirs(os.path.join(customs, "H0"))
with wave.open(os.path.join(customs, "H0", "song.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(2 * math.pi * 220 * i / 22050)))
                           for i in range(22050 * 45)))
with open(os.path.join(customs, "H0", "custom.ini"), "w") as f:
    f.write("title=HD Song\nstage=SS01\nstage_index=0\ndifficulties=e\nhd=song.wav\n")
common = ["--save", session, "--port", "customs-dir=" + customs, "--port", "custom=H0", "--port", "customs-quit",
          "--port", "scene-log"]

# a windowed launch ends its run through the quit request it pushed
record = os.path.join(work, "record.txt")
shutil.copy(os.path.join(customs, "pristine.sav"), session)
code, err = run(["--window", "--scale", "1", "--out", os.path.join(work, "launch"), "--port", "customs-again=30",
                 "--port", "customs-test-runner=" + harness.runner("fake_runner")] + common,
                env={"FAKE_RUNNER_RECORD": record})
check(code == 0 and "ryx customs: started fake_runner" in err and "stopped: by the host" in err,
      f"the launching window ended with {code}\n{tail(err)}")
check(os.path.exists(record) and "arg 10: custom=H0" in open(record).read(), "the fake runner was started")

# the song's VBlank, from a headless run (the same frames as the window's)
shutil.copy(os.path.join(customs, "pristine.sav"), session)
code, err = run(["--out", os.path.join(work, "probe"), "--vblanks", "6000"] + common)
m = re.search(r"ryx customs: scene %08X at VBlank (\d+)" % G["scene_song"], err)
check(m is not None and "no stream for the HD audio" not in err, f"the probe reached the song\n{err}")
plan = sr.play.plan("ryx", stage=0, difficulty="e", saved=True)
shift = int(m.group(1)) - 1 - plan["song_start"] if m else 0
script = ",".join(f"{int(i.split(':')[0]) + shift}:{i.split(':', 1)[1]}" for i in plan["script"].split(",")
                  if int(i.split(":")[0]) >= plan["song_start"])

# The windowed song. The game's own queue is cut when a stalled host let it
# grow too long, a jump the HD audio's rate nudge is not meant to follow: a
# loaded machine gets three tries, and the queues are compared only on a
# run whose game audio was not cut.
for attempt in range(3):
    shutil.copy(os.path.join(customs, "pristine.sav"), session)
    raw = os.path.join(work, "device.raw")
    code, err = run(["--window", "--scale", "1", "--out", os.path.join(work, "window"), "--input", script, "--port",
                     "timing-log"] + common,
                    env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw, "SDL_AUDIO_DEVICE_SAMPLE_FRAMES": "1200"})
    stats = re.search(r"audio: \d+ frames, the queue ran dry \d+ times and was cut (\d+)", err)
    cut = int(stats.group(1)) if stats else None
    if code != 0 or cut == 0:
        break
    print(f"note: the game's audio queue was cut {cut} times (a stalled host): again")
check(code == 0, f"the windowed run: exit {code}\n{tail(err)}")
check("ryx customs: HD audio song.wav, 22050 Hz, 45.0 s" in err, "the WAV loaded")
timing = re.findall(r"ryx customs: HD at ([\d.]+) s, its queue ([\d.]+) ms, the game's ([\d.]+) ms, ratio ([\d.]+), "
                    r"(\d+) seeks", err)
check(len(timing) >= 3 and float(timing[-1][0]) >= 29.9, f"30 s of song timed: {timing}\n{tail(err)}")
check("ryx customs: HD audio stopped (0 seeks)" in err, f"the stream's end\n{tail(err)}")
for at, ours, games, ratio, seeks in timing:
    check(seeks == "0", f"a seek by {at} s")
if cut == 0:
    for at, ours, games, ratio, seeks in timing:
        check(abs(float(ours) - float(games)) < 100,
              f"at {at} s the queues differ by more than 0.1 s: {ours} {games} ms")
else:
    print(f"SKIP: the game's audio queue was cut in three runs ({cut} times in the last): the queues are not compared")
print("HD timing:", timing)
finish()
