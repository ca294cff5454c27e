#!/usr/bin/env python3
"""A runner build's stand-in for the launcher's checks, copied as RYX, KM1
or KM2 into a program folder: records its arguments and working directory
beside itself (NAME.record.json), writes one line to standard output and
one to standard error, waits FAKE_RUNNER_SLEEP seconds (default 0) and
ends with the code FAKE_RUNNER_EXIT (default 0), or by the signal
FAKE_RUNNER_SIGNAL when that is set."""
import json
import os
import signal
import sys
import time

name = os.path.basename(sys.argv[0])
record = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), name + ".record.json")
with open(record, "w") as fh:
    json.dump({"argv": sys.argv, "cwd": os.getcwd()}, fh)
print(f"{name} fake runner: standard output", flush=True)
print(f"{name} fake runner: standard error", file=sys.stderr, flush=True)
time.sleep(float(os.environ.get("FAKE_RUNNER_SLEEP", "0")))
if os.environ.get("FAKE_RUNNER_SIGNAL"):
    os.kill(os.getpid(), int(os.environ["FAKE_RUNNER_SIGNAL"]))
sys.exit(int(os.environ.get("FAKE_RUNNER_EXIT", "0")))
