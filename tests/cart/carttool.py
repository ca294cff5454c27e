#!/usr/bin/env python3
"""Builds the test cartridges from their assembled programs.

  carttool.py tables --elf PROG.elf --list PROG.list --id ID --name NAME --cpu 9|7 --out DIR
      Checks the program's list of entries, landings, hooks, labels, identity
      and overlays against the ELF's symbols and writes the module tables
      (DIR/p_ID_table.cpp, DIR/p_ID_ov<N>_table.cpp per overlay) with every
      CRC-32 computed from the program's bytes, and DIR/cart_ID.h, the
      listed addresses as constants for the tests.

  carttool.py cart --arm9 ARM9.elf --arm7 ARM7.elf --title TITLE --code CODE --out X.nds
                   [--flip9 SYMBOL] [--expect EXPECT.txt --manifest X.json]
                   [--files FILES.list] [--banner BANNER.bin]
      Writes a cartridge image: header (with its CRC-16), both programs, a
      small file system (or the files FILES.list names, lines "cartridge
      path=host path"), padded to a power-of-two size; optionally a banner,
      a byte of the ARM9 program flipped, and a manifest saying how a run is
      judged.

The list and expectation formats are described in README.md. Uses the
standard library and the arm-none-eabi binutils (readelf, objcopy;
--readelf and --objcopy name them when they are not on the path). Any
disagreement between a list and its ELF ends the tool with a message
naming the list line, and exit code 1.
"""

import argparse
import json
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import zlib


class Fail(Exception):
    """A fault of the input; its text is the message for the user."""


def hexnum(text, what, where):
    try:
        return int(text, 16)
    except ValueError:
        raise Fail(f"{where}: {what} {text!r} is not a hexadecimal number")


# ---- ELF programs ----

class Symbol:
    def __init__(self, name, value, size, kind, section):
        self.name, self.value, self.size, self.kind, self.section = name, value, size, kind, section


class Program:
    """An assembled test program: its flat image (as objcopy lays it out by
    load address), sections, symbols and ARM/Thumb mapping symbols."""

    def __init__(self, path, tools):
        self.path = path
        self.label = os.path.basename(path)
        self.tools = tools
        self.entry = self._entry()
        self.sections = self._sections()
        self.symbols, self.mapping = self._symbols()
        self.base = self.unique("__program_start", "the linker script").value
        end = self.unique("__program_end", "the linker script").value
        self.image = self.section_bytes(None)
        if len(self.image) != end - self.base:
            raise Fail(f"{self.label}: the image is {len(self.image):#x} bytes, the linker script "
                       f"says {end - self.base:#x}")
        for name in self.symbols:
            if re.match(r"^__.*_(from_arm|from_thumb|veneer)$", name):
                raise Fail(f"{self.label}: the linker added the veneer {name}: link with --use-blx "
                           "and call Thumb code on the ARM7 through BX")

    def _run(self, tool, *args):
        r = subprocess.run([self.tools[tool], *args], capture_output=True, text=True)
        if r.returncode != 0:
            raise Fail(f"{self.tools[tool]} {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def _entry(self):
        m = re.search(r"Entry point address:\s+0x([0-9a-fA-F]+)", self._run("readelf", "-hW", self.path))
        if not m:
            raise Fail(f"{self.label}: no entry point")
        return int(m.group(1), 16)

    def _sections(self):
        out = {}
        for line in self._run("readelf", "-SW", self.path).splitlines():
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)",
                         line)
            if m:
                out[int(m.group(1))] = (m.group(2), int(m.group(4), 16), int(m.group(5), 16), m.group(6))
        return out

    def _symbols(self):
        syms, mapping = {}, {}
        for line in self._run("readelf", "-sW", self.path).splitlines():
            f = line.split()
            if len(f) < 8 or not f[0].endswith(":") or not f[0][:-1].isdigit():
                continue
            value, size, kind, ndx, name = int(f[1], 16), int(f[2], 0), f[3], f[6], f[7]
            section = int(ndx) if ndx.isdigit() else None
            if re.match(r"^\$[atd](\.|$)", name):
                mapping.setdefault(section, []).append((value, name[1]))
                continue
            if kind in ("SECTION", "FILE"):
                continue
            syms.setdefault(name, []).append(Symbol(name, value, size, kind, section))
        for v in mapping.values():
            v.sort()
        return syms, mapping

    def unique(self, name, where):
        found = self.symbols.get(name)
        if not found:
            raise Fail(f"{where}: no symbol {name} in {self.label}")
        if len(found) > 1:
            raise Fail(f"{where}: {name} is defined {len(found)} times in {self.label}")
        return found[0]

    def section_named(self, name, where):
        for idx, s in self.sections.items():
            if s[0] == name:
                return idx, s
        raise Fail(f"{where}: no section {name} in {self.label}")

    def section_bytes(self, name):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "bytes.bin")
            args = ["-O", "binary"] + (["--only-section=" + name] if name else []) + [self.path, out]
            self._run("objcopy", *args)
            with open(out, "rb") as f:
                return f.read()

    def state_at(self, section, addr):
        """'a' (ARM), 't' (Thumb) or 'd' (data) by the mapping symbols."""
        state = None
        for value, kind in self.mapping.get(section, []):
            if value > addr:
                break
            state = kind
        return state

    def word(self, addr):
        off = addr - self.base
        if off < 0 or off + 4 > len(self.image):
            return None
        return struct.unpack_from("<I", self.image, off)[0]

    def half(self, addr):
        off = addr - self.base
        if off < 0 or off + 2 > len(self.image):
            return None
        return struct.unpack_from("<H", self.image, off)[0]

    def main_section(self, addr):
        """Index of the program section (not an overlay) that holds addr."""
        for idx, (name, start, size, flags) in self.sections.items():
            if "A" in flags and size and start <= addr < start + size and self.base <= start < self.base + len(
                    self.image):
                return idx
        return None


# ---- entry lists ----

class Entry:
    def __init__(self, addr, symbol, hook, length, where):
        self.addr, self.symbol, self.hook, self.length, self.where = addr, symbol, hook, length, where
        self.fn = ("t_" if addr & 1 else "f_") + f"{addr & ~1:08X}"


class Module:
    def __init__(self, ident, name, cpu, overlay, section):
        self.ident, self.name, self.cpu, self.overlay, self.section = ident, name, cpu, overlay, section
        self.entries, self.landings = [], []
        self.segs = []  # (base, size, crc, kind)
        self.extents, self.crcs = [], []


def read_list(path, seen=None):
    """The list's directives as (words, "file:line"), includes expanded."""
    seen = seen or []
    if os.path.abspath(path) in seen:
        raise Fail(f"{path}: included from itself")
    seen = seen + [os.path.abspath(path)]
    out = []
    try:
        lines = open(path).read().splitlines()
    except OSError as e:
        raise Fail(f"cannot read {path}: {e.strerror}")
    for n, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        where = f"{path}:{n}"
        if words[0] == "include":
            if len(words) != 2:
                raise Fail(f"{where}: include takes one path")
            out += read_list(os.path.join(os.path.dirname(path), words[1]), seen)
        else:
            out.append((words, where))
    return out


def check_entry(prog, words, where, overlay):
    kind = words[0]
    if len(words) < 3:
        raise Fail(f"{where}: {kind} takes an address and a symbol")
    addr = hexnum(words[1], "address", where)
    name = words[2]
    hook, length = False, None
    for extra in words[3:]:
        if extra == "hook":
            hook = True
        elif extra.startswith("len=") and overlay is not None:
            length = hexnum(extra[4:], "length", where)
        else:
            raise Fail(f"{where}: unknown word {extra!r}")
    sym = prog.unique(name, where)
    if sym.kind != "FUNC":
        raise Fail(f"{where}: {name} is not a function symbol (declare it with arm_func or thumb_func)")
    thumb = kind == "t"
    if thumb and not addr & 1:
        raise Fail(f"{where}: the Thumb entry {name} must be listed with bit 0 set ({addr | 1:08X})")
    if not thumb and addr & 3:
        raise Fail(f"{where}: the ARM entry {name} must be listed at a multiple of 4")
    if sym.value & ~1 != addr & ~1:
        raise Fail(f"{where}: {name} is at {sym.value & ~1:08X} in {prog.label}, the list says {addr & ~1:08X}")
    state = prog.state_at(sym.section, addr & ~1)
    if bool(sym.value & 1) != thumb or state != ("t" if thumb else "a"):
        actual = "Thumb" if sym.value & 1 or state == "t" else "ARM"
        listed = "a Thumb entry (t)" if thumb else "an ARM entry (f)"
        raise Fail(f"{where}: {name} is {actual} code in {prog.label}, listed as {listed}")
    if overlay is None:
        if prog.main_section(addr & ~1) != sym.section:
            raise Fail(f"{where}: {name} lies outside the program image")
    else:
        idx, (sname, start, size, _) = overlay
        if sym.section != idx:
            raise Fail(f"{where}: {name} is not in the overlay section {sname}")
        if length is None:
            length = sym.size
        if length == 0 and sym.size == 0:
            raise Fail(f"{where}: {name} has no size (end it with endf) and no len=")
        if not start <= addr & ~1 < start + size or (addr & ~1) + length > start + size:
            raise Fail(f"{where}: the extent of {name} leaves the overlay section {sname}")
    return Entry(addr, name, hook, length, where)


def is_call_before(prog, addr):
    """Whether the instruction before return address addr is a call."""
    if addr & 1:
        h = prog.half((addr & ~1) - 2)
        if h is None:
            return False
        # BL or BLX suffix, or BLX register
        return (h & 0xF800) in (0xF800, 0xE800) or (h & 0xFF87) == 0x4780
    # BL, BLX immediate, BLX register
    w = prog.word(addr - 4)
    if w is None:
        return False
    return (w & 0x0F000000) == 0x0B000000 or (w & 0xFE000000) == 0xFA000000 or (w & 0x0FFFFFF0) == 0x012FFF30


def build_modules(prog, entries_list, ident, name, cpu):
    main = Module(ident, name, cpu, -1, None)
    modules = [main]
    cur = main
    overlay = None
    identity = None
    seen_words = []
    labels = {}
    addrs = {}
    for words, where in entries_list:
        d = words[0]
        if d in ("f", "t"):
            e = check_entry(prog, words, where, overlay)
            key = (id(cur), e.addr)
            if key in addrs:
                raise Fail(f"{where}: {e.addr:08X} is listed already at {addrs[key]}")
            addrs[key] = where
            cur.entries.append(e)
        elif d == "landing":
            if len(words) != 3 or overlay is not None:
                raise Fail(f"{where}: landing takes an address and a label, in a main program")
            addr = hexnum(words[1], "address", where)
            sym = prog.unique(words[2], where)
            if sym.value & ~1 != addr & ~1:
                raise Fail(f"{where}: {words[2]} is at {sym.value & ~1:08X} in {prog.label}, the list says "
                           f"{addr & ~1:08X}")
            thumb = prog.state_at(sym.section, addr & ~1) == "t"
            if bool(addr & 1) != thumb:
                raise Fail(f"{where}: the landing {words[2]} is {'Thumb' if thumb else 'ARM'} code: list it "
                           f"as {(addr | 1) if thumb else (addr & ~1):08X}")
            if not is_call_before(prog, addr):
                raise Fail(f"{where}: the landing {words[2]} does not follow a call")
            main.landings.append(addr)
            labels[words[2]] = addr
        elif d == "label":
            if len(words) != 3:
                raise Fail(f"{where}: label takes an address and a symbol")
            addr = hexnum(words[1], "address", where)
            sym = prog.unique(words[2], where)
            if sym.value != addr:
                raise Fail(f"{where}: {words[2]} is {sym.value:08X} in {prog.label}, the list says {addr:08X}")
            labels[words[2]] = addr
        elif d == "identity":
            if len(words) != 2 or overlay is not None or identity is not None:
                raise Fail(f"{where}: identity takes one label, once, in a main program")
            end = prog.unique(words[1], where).value
            if not prog.base < end < prog.base + len(prog.image):
                raise Fail(f"{where}: {words[1]} does not lie inside the program")
            identity = (end - prog.base, where)
        elif d == "seen":
            if len(words) != 3 or overlay is not None:
                raise Fail(f"{where}: seen takes an address and a word, in a main program")
            addr = hexnum(words[1], "address", where)
            value = hexnum(words[2], "word", where)
            if addr & 3 or not prog.base <= addr <= prog.base + len(prog.image) - 4:
                raise Fail(f"{where}: {addr:08X} is not a word of the program")
            if prog.word(addr) == value:
                raise Fail(f"{where}: the program already holds {value:08X} at {addr:08X}")
            seen_words.append((addr, value, where))
        elif d == "overlay":
            if len(words) != 3:
                raise Fail(f"{where}: overlay takes a number and a section")
            try:
                number = int(words[1])
            except ValueError:
                raise Fail(f"{where}: overlay number {words[1]!r}")
            if any(m.overlay == number for m in modules):
                raise Fail(f"{where}: overlay {number} is listed twice")
            overlay = prog.section_named(words[2], where)
            cur = Module(f"{ident}_ov{number}", f"{name}_OV{number}", cpu, number, overlay)
            modules.append(cur)
        else:
            raise Fail(f"{where}: unknown directive {d!r}")

    # segments and CRCs
    seen_image = bytearray(prog.image)
    for addr, value, where in seen_words:
        if identity and addr - prog.base < identity[0]:
            raise Fail(f"{where}: {addr:08X} lies inside the alternative identity of {identity[1]}")
        struct.pack_into("<I", seen_image, addr - prog.base, value)
    main.segs.append((prog.base, len(prog.image), zlib.crc32(seen_image), 0))
    if identity:
        main.segs.append((prog.base, identity[0], zlib.crc32(prog.image[:identity[0]]), 3))
    for m in modules[1:]:
        idx, (sname, start, size, _) = m.section
        data = prog.section_bytes(sname)
        if len(data) != size:
            raise Fail(f"{prog.label}: section {sname} gave {len(data)} bytes, not {size}")
        m.segs.append((start, size, zlib.crc32(data), 2))
        for e in sorted(m.entries, key=lambda e: e.addr):
            off = (e.addr & ~1) - start
            m.extents.append(((e.addr & ~1), e.length))
            m.crcs.append(zlib.crc32(data[off:off + e.length]) if e.length else 0)
    for m in modules:
        # a main module without entries is identity-only: its segments and
        # no functions, so that everything runs in the interpreter
        if not m.entries and m.overlay >= 0:
            raise Fail(f"{prog.label}: module {m.name} lists no entry")
        m.entries.sort(key=lambda e: e.addr)
        m.landings.sort()
    return modules, labels


# ---- table sources ----

def write_table(m, out_dir, list_path, elf_label):
    ns = f"p_{m.ident}"
    L = []
    L.append(f"// Module {m.name}: its tables. Generated by carttool.py from {list_path}")
    L.append(f"// and {elf_label}; every CRC-32 is that of the program's bytes.")
    L.append('#include "cpu/arm.h"')
    L.append("")
    L.append(f"namespace {ns} {{")
    L.append("")
    for e in m.entries:
        L.append(f"void {e.fn}(ArmContext& ctx);")
    for e in m.entries:
        if e.hook:
            L.append(f"extern ArmHookFn {e.fn}_hook;")
    L.append("extern ArmModule const module;")
    L.append("")
    L.append("namespace {")
    L.append("")
    L.append("constinit ArmSegment const segs[] = {")
    for base, size, crc, kind in m.segs:
        L.append(f"    {{0x{base:08X}, 0x{size:X}, 0x{crc:08X}, {kind}}},")
    L.append("};")
    if m.entries:
        L.append("")
        L.append("constinit ArmFunc const funcs[] = {")
        for e in m.entries:
            L.append(f"    {{0x{e.addr:08X}, {e.fn}}},  // {e.symbol}")
        L.append("};")
    if m.landings:
        L.append("")
        L.append("constinit u32 const landings[] = {")
        for a in m.landings:
            L.append(f"    0x{a:08X},")
        L.append("};")
    if m.overlay >= 0:
        L.append("")
        L.append("constinit ArmExtent const extents[] = {")
        for start, length in m.extents:
            L.append(f"    {{0x{start:08X}, 0x{length:X}}},")
        L.append("};")
        L.append("")
        L.append("constinit u32 const crcs[] = {")
        for c in m.crcs:
            L.append(f"    0x{c:08X},")
        L.append("};")
    hooks = [e for e in m.entries if e.hook]
    if hooks:
        L.append("")
        L.append("constinit ArmHook const hooks[] = {")
        for e in hooks:
            L.append(f"    {{0x{e.addr:08X}, &{e.fn}_hook}},")
        L.append("};")
    L.append("")
    L.append("}  // namespace")
    L.append("")
    fields = [f'"{m.name}"', str(m.cpu), "segs", str(len(m.segs)), "funcs" if m.entries else "nullptr",
              str(len(m.entries)),
              "landings" if m.landings else "nullptr", str(len(m.landings)), str(m.overlay),
              "extents" if m.overlay >= 0 else "nullptr", "crcs" if m.overlay >= 0 else "nullptr",
              "hooks" if hooks else "nullptr", str(len(hooks))]
    L.append("constinit ArmModule const module = {")
    L.append("    " + ", ".join(fields) + ",")
    L.append("};")
    L.append("")
    L.append(f"}}  // namespace {ns}")
    write_text(os.path.join(out_dir, f"{ns}_table.cpp"), "\n".join(L) + "\n")


def write_header(prog, modules, labels, ident, out_dir, list_path):
    L = [f"// Addresses listed in {list_path}, as checked against {prog.label}.",
         "// Generated by carttool.py.", "#pragma once", "", '#include "cpu/arm.h"', "",
         f"namespace cart_{ident} {{", "",
         f"inline constexpr u32 k_base = 0x{prog.base:08X};",
         f"inline constexpr u32 k_size = 0x{len(prog.image):X};",
         f"inline constexpr u32 k_entry = 0x{prog.entry:08X};"]
    names = {}
    for m in modules:
        for e in m.entries:
            names[e.symbol] = e.addr
    names.update(labels)
    for sym, addr in sorted(names.items(), key=lambda kv: (kv[1] & ~1, kv[0])):
        L.append(f"inline constexpr u32 {sym} = 0x{addr:08X};")
    L += ["", f"}}  // namespace cart_{ident}"]
    write_text(os.path.join(out_dir, f"cart_{ident}.h"), "\n".join(L) + "\n")


def write_text(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                os.utime(path)
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def cmd_tables(a, tools):
    prog = Program(a.elf, tools)
    if not re.match(r"^[a-z0-9_]+_arm[79]$", a.id):
        raise Fail(f"module identifier {a.id!r}: expected <cart>_arm9 or <cart>_arm7")
    modules, labels = build_modules(prog, read_list(a.list), a.id, a.name, a.cpu)
    if modules[0].segs[0][0] != prog.base:
        raise Fail("internal: segment 0 does not start at the load address")
    entry = prog.entry
    if modules[0].entries and not any(e.addr == entry for e in modules[0].entries):
        raise Fail(f"{a.list}: the program's entry {entry:08X} is not listed")
    if a.cpu == 7 and len(modules) > 1:
        raise Fail(f"{a.list}: the ARM7 has no overlays here")
    os.makedirs(a.out, exist_ok=True)
    list_label = os.path.relpath(a.list, a.root) if a.root else a.list
    for m in modules:
        write_table(m, a.out, list_label, prog.label)
    write_header(prog, modules, labels, a.id, a.out, list_label)


# ---- cartridge images ----

def crc16(data, crc=0xFFFF):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def align(n, a):
    return (n + a - 1) // a * a


def file_system(title, files=None):
    """The cartridge's files and their name table: by default a text file at
    the root and a directory with a text file and a binary one; else the
    given [(path, bytes)]. Returns (fnt, [(name, bytes)] in file-id order):
    directories numbered breadth-first, each one's files (then its
    sub-directories) in name order, file ids directory by directory."""
    if files is None:
        files = [("readme.txt", f"Test cartridge {title}\n".encode()),
                 ("data/hello.txt", b"hello from the cartridge\n"),
                 ("data/numbers.bin", bytes(range(256)))]
    content = dict(files)
    tree = {"": ([], [])}
    for path in content:
        parts = path.split("/")
        for k in range(1, len(parts)):
            parent, here = "/".join(parts[:k - 1]), "/".join(parts[:k])
            if here not in tree:
                tree[here] = ([], [])
                tree[parent][1].append(parts[k - 1])
        tree["/".join(parts[:-1])][0].append(parts[-1])
    order = [""]
    for d in order:
        order += [(d + "/" + sub).lstrip("/") for sub in sorted(tree[d][1])]
    ids = {d: 0xF000 + k for k, d in enumerate(order)}
    parents = {}
    for d in order:
        for sub in tree[d][1]:
            parents[(d + "/" + sub).lstrip("/")] = ids[d]
    subtables, out, first = [], [], []
    for d in order:
        first.append(len(out))
        t = bytearray()
        for name in sorted(tree[d][0]):
            if not 1 <= len(name.encode()) <= 127:
                raise Fail(f"cartridge file {d}/{name}: a name of 1 to 127 bytes")
            t += bytes([len(name.encode())]) + name.encode()
            out.append(((d + "/" + name).lstrip("/"), content[(d + "/" + name).lstrip("/")]))
        for sub in sorted(tree[d][1]):
            t += bytes([0x80 | len(sub.encode())]) + sub.encode() + struct.pack("<H", ids[(d + "/" + sub).lstrip("/")])
        subtables.append(bytes(t) + b"\0")
    fnt = bytearray()
    at = 8 * len(order)
    for k, d in enumerate(order):
        fnt += struct.pack("<IHH", at, first[k], len(order) if k == 0 else parents[d])
        at += len(subtables[k])
    return bytes(fnt) + b"".join(subtables), out


def read_files(path):
    """A FILES list: lines "cartridge path=host path"."""
    files = []
    for n, line in enumerate(open(path).read().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        name, eq, host = line.partition("=")
        if not eq or not name or name.startswith("/") or "//" in name:
            raise Fail(f"{path}:{n}: expected \"cartridge path=host path\"")
        try:
            with open(host, "rb") as f:
                files.append((name, f.read()))
        except OSError as e:
            raise Fail(f"{path}:{n}: cannot read {host}: {e.strerror}")
    return files


def make_image(arm9, arm7, title, code, files=None, banner=None):
    if not re.match(r"^[A-Z0-9 ]{1,12}$", title):
        raise Fail(f"title {title!r}: 1 to 12 upper-case letters, digits or spaces")
    if not re.match(r"^[A-Z0-9]{4}$", code):
        raise Fail(f"game code {code!r}: four upper-case letters or digits")
    rom = bytearray(0x4000)
    arm9_off = 0x4000
    rom[arm9_off:] = arm9.image
    arm7_off = max(0x8000, align(len(rom), 0x200))
    rom += bytes(arm7_off - len(rom)) + arm7.image
    fnt, files = file_system(title, files)
    banner_off = 0
    if banner is not None:
        if len(banner) != 0x840:
            raise Fail(f"a banner has 0x840 bytes, not {len(banner):#x}")
        banner_off = align(len(rom), 0x200)
        rom += bytes(banner_off - len(rom)) + banner
    fnt_off = align(len(rom), 0x200)
    rom += bytes(fnt_off - len(rom)) + fnt
    fat_off = align(len(rom), 0x200)
    rom += bytes(fat_off - len(rom))
    fat = bytearray(8 * len(files))
    rom += fat
    for k, (_, data) in enumerate(files):
        start = align(len(rom), 0x200)
        rom += bytes(start - len(rom)) + data
        struct.pack_into("<II", rom, fat_off + 8 * k, start, start + len(data))
    used = len(rom)
    capacity = 0
    while (0x20000 << capacity) < used:
        capacity += 1
    rom += b"\xFF" * ((0x20000 << capacity) - used)

    h = rom
    h[0x00:0x0C] = title.encode().ljust(12, b"\0")
    h[0x0C:0x10] = code.encode()
    h[0x14] = capacity
    struct.pack_into("<IIII", h, 0x20, arm9_off, arm9.entry, arm9.base, len(arm9.image))
    struct.pack_into("<IIII", h, 0x30, arm7_off, arm7.entry, arm7.base, len(arm7.image))
    struct.pack_into("<IIII", h, 0x40, fnt_off, len(fnt), fat_off, 8 * len(files))
    struct.pack_into("<II", h, 0x60, 0x00586000, 0x001808F8)
    struct.pack_into("<I", h, 0x68, banner_off)
    struct.pack_into("<H", h, 0x6C, crc16(h[0x4000:0x8000]))
    struct.pack_into("<H", h, 0x6E, 0x051E)
    struct.pack_into("<II", h, 0x80, used, 0x4000)
    struct.pack_into("<H", h, 0x15C, crc16(h[0xC0:0x15C]))
    struct.pack_into("<H", h, 0x15E, crc16(h[0x000:0x15E]))
    return rom, files


def symbol_map(prog):
    out = {}
    for name, syms in prog.symbols.items():
        if len(syms) != 1 or name.startswith("__") or syms[0].section is None:
            continue
        s = syms[0]
        out[name] = {"addr": f"{s.value:08X}", "size": f"{s.size:X}"}
    return out


def expand(text, progs, where):
    def sub(m):
        cpu, name, field = m.group(1), m.group(2), m.group(3)
        prog = progs.get(cpu)
        if prog is None:
            raise Fail(f"{where}: {{{m.group(0)[1:-1]}}}: no program {cpu}")
        sym = prog.unique(name, where)
        return f"{sym.size:X}" if field == "size" else f"{sym.value:08X}"
    return re.sub(r"\{(arm9|arm7)\.([A-Za-z_][A-Za-z0-9_]*)(?:\.(size))?\}", sub, text)


def read_expect(path, progs):
    """Scenarios of an expectation file: how a run of the cartridge is judged."""
    scenarios = []
    cur = None
    for n, line in enumerate(open(path).read().splitlines(), 1):
        where = f"{path}:{n}"
        s = line.strip()
        if not s or s.startswith("#"):
            continue
        key, _, rest = s.partition(" ")
        rest = expand(rest.strip(), progs, where)
        if key == "scenario":
            cur = {"name": rest, "args": [], "exit": 0, "stderr": [], "absent": [], "words": {}, "same": None}
            scenarios.append(cur)
            continue
        if cur is None:
            raise Fail(f"{where}: {key} before the first scenario")
        if key == "args":
            cur["args"] = shlex.split(rest)
        elif key == "exit":
            cur["exit"] = int(rest)
        elif key == "log":
            cur["stderr"].append(rest)
        elif key == "nolog":
            cur["absent"].append(rest)
        elif key == "once":
            cur.setdefault("once", []).append(rest)
        elif key == "same":
            words = rest.split()
            if len(words) < 3:
                raise Fail(f"{where}: same takes a cartridge, its scenario and dump files")
            cur["same"] = {"cart": words[0], "scenario": words[1], "files": words[2:]}
        elif key == "file":
            words = rest.split()
            if len(words) != 3:
                raise Fail(f"{where}: file takes a name in the output folder, its size and its CRC-32")
            try:
                size = int(words[1], 0)
            except ValueError:
                raise Fail(f"{where}: file size {words[1]!r} is not a number")
            cur.setdefault("files", []).append(
                {"name": words[0], "size": size, "crc32": f"{hexnum(words[2], 'CRC-32', where):08X}"})
        elif key == "word":
            addr, value = rest.split()
            cur["words"][f"{hexnum(addr, 'address', where):08X}"] = f"{hexnum(value, 'word', where):08X}"
        else:
            raise Fail(f"{where}: unknown key {key!r}")
    return scenarios


def cmd_cart(a, tools):
    arm9 = Program(a.arm9, tools)
    arm7 = Program(a.arm7, tools)
    # where the DS's loader accepts the programs
    for prog, places in ((arm9, [(0x02000000, 0x023BFE00)]),
                         (arm7, [(0x02000000, 0x023BFE00), (0x037F8000, 0x0380FE00)])):
        end = prog.base + len(prog.image)
        if not any(lo <= prog.base and end <= hi for lo, hi in places):
            raise Fail(f"{prog.label}: {prog.base:08X}-{end:08X} is not a place the DS loads a program to")
    if a.flip9:
        sym = arm9.unique(a.flip9, "--flip9")
        off = sym.value - arm9.base
        if not 0 <= off < len(arm9.image):
            raise Fail(f"--flip9: {a.flip9} is not in the ARM9 image")
        image = bytearray(arm9.image)
        image[off] ^= 0xFF
        arm9.image = bytes(image)
    banner = None
    if a.banner:
        with open(a.banner, "rb") as f:
            banner = f.read()
    rom, files = make_image(arm9, arm7, a.title, a.code, read_files(a.files) if a.files else None, banner)
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "wb") as f:
        f.write(rom)
    if a.manifest:
        progs = {"arm9": arm9, "arm7": arm7}
        manifest = {
            "image": os.path.abspath(a.out),
            "title": a.title,
            "code": a.code,
            "modules": a.modules or [],
            "files": [name for name, _ in files],
            "symbols": {"arm9": symbol_map(arm9), "arm7": symbol_map(arm7)},
            "scenarios": read_expect(a.expect, progs) if a.expect else [],
        }
        write_text(a.manifest, json.dumps(manifest, indent=1, sort_keys=True) + "\n")


def main(argv):
    p = argparse.ArgumentParser(description="Builds the test cartridges and their module tables.")
    p.add_argument("--readelf", default="arm-none-eabi-readelf")
    p.add_argument("--objcopy", default="arm-none-eabi-objcopy")
    sub = p.add_subparsers(dest="cmd", required=True)
    t = sub.add_parser("tables")
    t.add_argument("--elf", required=True)
    t.add_argument("--list", required=True)
    t.add_argument("--id", required=True)
    t.add_argument("--name", required=True)
    t.add_argument("--cpu", type=int, choices=(9, 7), required=True)
    t.add_argument("--out", required=True)
    t.add_argument("--root", help="names the list relative to this folder in the generated comments")
    c = sub.add_parser("cart")
    c.add_argument("--arm9", required=True)
    c.add_argument("--arm7", required=True)
    c.add_argument("--title", required=True)
    c.add_argument("--code", required=True)
    c.add_argument("--out", required=True)
    c.add_argument("--flip9")
    c.add_argument("--expect")
    c.add_argument("--manifest")
    c.add_argument("--modules", nargs="*")
    c.add_argument("--files", help="the cartridge's files: a list of lines \"cartridge path=host path\"")
    c.add_argument("--banner", help="a banner of 0x840 bytes (icon and titles)")
    a = p.parse_args(argv)
    tools = {"readelf": a.readelf, "objcopy": a.objcopy}
    try:
        if a.cmd == "tables":
            cmd_tables(a, tools)
        else:
            cmd_cart(a, tools)
    except Fail as e:
        print(f"carttool: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
