#!/usr/bin/env python3
"""The table generator refuses a list that disagrees with its ELF, with a
message naming the list line. Runs carttool.py tables on the full
cartridge's ARM9 program (CART_ELF) with the real list and with drifted
copies of it."""

import os
import subprocess
import sys
import tempfile
import unittest

SRC = os.environ.get("CART_SRC", os.path.dirname(os.path.abspath(__file__)))
ELF = os.environ.get("CART_ELF", "")
TOOL = os.path.join(SRC, "carttool.py")
READELF = os.environ.get("CART_READELF", "arm-none-eabi-readelf")
OBJCOPY = os.environ.get("CART_OBJCOPY", "arm-none-eabi-objcopy")


def base_list():
    text = open(os.path.join(SRC, "full", "arm9.list")).read()
    return text.replace("include ../common/", "include " + os.path.join(SRC, "common") + "/")


class Drift(unittest.TestCase):
    def tables(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "arm9.list")
            with open(path, "w") as f:
                f.write(text)
            r = subprocess.run([sys.executable, TOOL, "--readelf", READELF, "--objcopy", OBJCOPY, "tables",
                                "--elf", ELF, "--list", path, "--id", "full_arm9", "--name", "FULL_ARM9",
                                "--cpu", "9", "--out", os.path.join(tmp, "out")], capture_output=True, text=True)
            table = os.path.join(tmp, "out", "p_full_arm9_table.cpp")
            made = os.path.exists(table)
            self.table_text = open(table).read() if made else ""
            return r.returncode, r.stderr, made

    def test_the_real_list_passes(self):
        code, err, made = self.tables(base_list())
        self.assertEqual(code, 0, err)
        self.assertTrue(made)

    def test_a_list_without_entries_makes_an_identity_only_module(self):
        code, err, made = self.tables("# no entries: everything interpreted\n")
        self.assertEqual(code, 0, err)
        self.assertTrue(made)
        self.assertNotIn("ArmFunc", self.table_text)
        self.assertIn('"FULL_ARM9", 9, segs, 1, nullptr, 0,', self.table_text)

    def test_drift_fails_naming_the_line(self):
        base = base_list()
        cases = [
            ("a missing symbol", base + "f 02000300 no_such_routine\n", "no symbol no_such_routine in full_arm9.elf"),
            ("a wrong address", base.replace("f 02000140 add3", "f 02000144 add3"),
             "add3 is at 02000140 in full_arm9.elf, the list says 02000144"),
            ("a Thumb routine listed as ARM", base.replace("t 02000181 t_fib", "f 02000180 t_fib"),
             "t_fib is Thumb code in full_arm9.elf, listed as an ARM entry (f)"),
            ("an ARM routine listed as Thumb", base.replace("f 02000140 add3", "t 02000141 add3"),
             "add3 is ARM code in full_arm9.elf, listed as a Thumb entry (t)"),
            ("a Thumb entry without bit 0", base.replace("t 02000181 t_fib", "t 02000180 t_fib"),
             "must be listed with bit 0 set (02000181)"),
            ("data listed as an entry", base + "f 02000274 expected\n", "expected is not a function symbol"),
            ("an entry listed twice", base + "f 02000140 add3\n", "02000140 is listed already"),
            ("a landing after no call", base + "landing 02000140 add3\n", "the landing add3 does not follow a call"),
            ("the program entry left out", base.replace("include", "# include"),
             "the program's entry 02000000 is not listed"),
            ("a seen word inside the identity", base + "identity max_signed\nseen 02000140 00000000\n",
             "lies inside the alternative identity"),
            ("an unknown directive", base + "entry 02000140 add3\n", "unknown directive 'entry'"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                code, err, made = self.tables(text)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)
                self.assertIn("arm9.list", err)
                self.assertFalse(made, "tables written despite the error")


if __name__ == "__main__":
    if not ELF:
        print("CART_ELF names no program", file=sys.stderr)
        sys.exit(2)
    unittest.main()
