#!/usr/bin/env python3
"""Runs test cartridges on stagehand-test and judges each run by the
cartridge's manifest (<build>/cart/<name>.json, written by carttool.py).

  judge.py [--build DIR] [NAME ...]     (default: every cartridge; the build
                                          directory from STAGEHAND_BUILD_DIR)

Each scenario runs `stagehand-test <image> --out <fresh folder> <args>` and
must end with the scenario's exit code, with each of its log texts in the
standard error (each of its once texts exactly once) and none of its absent
texts, and with its words in the main RAM dump (main.bin, 0x02000000 up)
and its files at their size and CRC-32 (such as the save file); a scenario with "same" also runs the
named scenario of another cartridge and compares the named dump files.
Prints one line per scenario; exit code 1 when any failed.
"""

import argparse
import glob
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

TIMEOUT = 60


def run(runner, manifest, scenario, out):
    cmd = [runner, manifest["image"], "--out", out] + scenario["args"]
    try:
        return cmd, subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return cmd, None


def load_manifest(build, name):
    with open(os.path.join(build, "cart", name + ".json")) as f:
        return json.load(f)


def judge(runner, build, manifest, scenario):
    problems = []
    with tempfile.TemporaryDirectory() as out:
        cmd, r = run(runner, manifest, scenario, out)
        if r is None:
            return [f"no end within {TIMEOUT} s"], cmd, ""
        if r.returncode != scenario["exit"]:
            problems.append(f"exit code {r.returncode}, expected {scenario['exit']}")
        for text in scenario["stderr"]:
            if text not in r.stderr:
                problems.append(f"no line with {text!r}")
        for text in scenario["absent"]:
            if text in r.stderr:
                problems.append(f"a line with {text!r}")
        for text in scenario.get("once", []):
            n = r.stderr.count(text)
            if n != 1:
                problems.append(f"{n} lines with {text!r}, expected one")
        if scenario["words"]:
            try:
                with open(os.path.join(out, "main.bin"), "rb") as f:
                    main = f.read()
            except OSError:
                main = None
                problems.append("no main.bin dump")
            for addr, want in sorted(scenario["words"].items()):
                if main is None:
                    break
                off = int(addr, 16) - 0x02000000
                got = struct.unpack_from("<I", main, off)[0]
                if got != int(want, 16):
                    problems.append(f"word {addr} is {got:08X}, expected {want}")
        for want in scenario.get("files", []):
            try:
                with open(os.path.join(out, want["name"]), "rb") as f:
                    data = f.read()
            except OSError:
                problems.append(f"no file {want['name']}")
                continue
            if len(data) != want["size"] or f"{zlib.crc32(data):08X}" != want["crc32"]:
                problems.append(f"{want['name']} has {len(data)} bytes with CRC-32 {zlib.crc32(data):08X}, "
                                f"expected {want['size']} with {want['crc32']}")
        same = scenario.get("same")
        if same:
            other = load_manifest(build, same["cart"])
            ref = next((s for s in other["scenarios"] if s["name"] == same["scenario"]), None)
            if ref is None:
                problems.append(f"{same['cart']} has no scenario {same['scenario']}")
            else:
                with tempfile.TemporaryDirectory() as out2:
                    _, r2 = run(runner, other, ref, out2)
                    for name in same["files"]:
                        try:
                            a = open(os.path.join(out, name), "rb").read()
                            b = open(os.path.join(out2, name), "rb").read()
                        except OSError:
                            problems.append(f"no {name} to compare")
                            continue
                        if a != b:
                            problems.append(f"{name} differs from {same['cart']}/{same['scenario']}'s")
        return problems, cmd, r.stderr


def main(argv):
    p = argparse.ArgumentParser(description="Runs and judges the test cartridges.")
    p.add_argument("--build", default=os.environ.get("STAGEHAND_BUILD_DIR", "build"))
    p.add_argument("names", nargs="*")
    a = p.parse_args(argv)
    runner = os.path.join(a.build, "bin", "stagehand-test")
    names = a.names or sorted(os.path.basename(m)[:-5] for m in glob.glob(os.path.join(a.build, "cart", "*.json")))
    if not names:
        print(f"no cartridge manifests under {a.build}/cart", file=sys.stderr)
        return 1
    failed = 0
    for name in names:
        manifest = load_manifest(a.build, name)
        for scenario in manifest["scenarios"]:
            problems, cmd, stderr = judge(runner, a.build, manifest, scenario)
            label = f"{name}/{scenario['name']}"
            if problems:
                failed += 1
                print(f"FAIL {label}: {'; '.join(problems)}")
                print(f"     {' '.join(cmd)}")
                for line in stderr.splitlines()[-15:]:
                    print(f"     | {line}")
            else:
                print(f"ok   {label}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
