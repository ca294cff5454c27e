#!/usr/bin/env python3
"""The table generator refuses a list that disagrees with its ELF, with a
message naming the list line. Runs carttool.py tables on the full
cartridge's ARM9 program (CART_ELF) with the real list and with drifted
copies of it. The file system of a cartridge with given files names each
of them by its path, in the order of its file ids."""

import os
import subprocess
import sys
import tempfile
import struct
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


def walk(fnt, directory=0xF000, prefix=""):
    """(path, file id) of every file below a directory of a name table."""
    at, first = struct.unpack_from("<IH", fnt, 8 * (directory & 0xFFF))
    out, file = [], first
    while fnt[at]:
        n = fnt[at] & 0x7F
        name = fnt[at + 1:at + 1 + n].decode()
        if fnt[at] & 0x80:
            sub = struct.unpack_from("<H", fnt, at + 1 + n)[0]
            out += walk(fnt, sub, prefix + name + "/")
            at += n + 3
        else:
            out.append((prefix + name, file))
            file += 1
            at += n + 1
    return out


class Files(unittest.TestCase):
    def test_given_files_are_found_by_their_paths(self):
        sys.path.insert(0, SRC)
        import carttool
        files = [("data/seq/b.seq_", b"b"), ("data/3d/x.ntft", b"x"), ("data/seq/a.seq_", b"a"), ("top.bin", b"t"),
                 ("data/sound_data.sdat", b"s")]
        fnt, ordered = carttool.file_system("T", files)
        found = dict(walk(fnt))
        self.assertEqual(sorted(found), sorted(n for n, _ in files))
        # file ids follow the returned order, which the allocation table takes
        self.assertEqual([found[n] for n, _ in ordered], list(range(len(files))))
        self.assertEqual(dict(ordered), dict(files))
        # the root's entry counts the directories
        self.assertEqual(struct.unpack_from("<H", fnt, 6)[0], 4)


if __name__ == "__main__":
    if not ELF:
        print("CART_ELF names no program", file=sys.stderr)
        sys.exit(2)
    unittest.main()
