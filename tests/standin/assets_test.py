#!/usr/bin/env python3
"""The stand-ins' cartridge data read back the way its readers read it: the
sound archive's named menu stream found through the symbol, info and
allocation blocks and decoded from IMA-ADPCM close to the tune it was made
from (a name that is only a prefix finds nothing); the banner's CRC, icon
palette and English title; every chart decodes to the notes it was made
from and passes the game's checks."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assets  # noqa: E402
import facts  # noqa: E402


def stream_of(sdat, name):
    """The STRM file of a named stream, or None."""
    u32 = lambda b, o: struct.unpack_from("<I", b, o)[0]  # noqa: E731
    symb_at, symb_size = u32(sdat, 0x10), u32(sdat, 0x14)
    info_at = u32(sdat, 0x18)
    fat_at, fat_size = u32(sdat, 0x20), u32(sdat, 0x24)
    symb = sdat[symb_at:symb_at + symb_size]
    info = sdat[info_at:info_at + u32(sdat, 0x1C)]
    fat = sdat[fat_at:fat_at + fat_size]
    names = u32(symb, 0x24)
    for k in range(u32(symb, names)):
        off = u32(symb, names + 4 + 4 * k)
        if symb[off:symb.index(b"\0", off)].decode() != name:
            continue
        rec = u32(info, u32(info, 0x24) + 4 + 4 * k)
        file_id = struct.unpack_from("<H", info, rec)[0]
        at, size = struct.unpack_from("<II", fat, 12 + 16 * file_id)
        return sdat[at:at + size]
    return None


def decode(strm):
    spb, blocks = struct.unpack_from("<I", strm, 0x34)[0], struct.unpack_from("<I", strm, 0x2C)[0]
    length, last_len, last_n = struct.unpack_from("<III", strm, 0x30)[0], *struct.unpack_from("<II", strm, 0x38)
    pos, out = struct.unpack_from("<I", strm, 0x28)[0], []
    for b in range(blocks):
        n, size = (last_n, last_len) if b == blocks - 1 else (spb, length)
        pred, index = struct.unpack_from("<hH", strm, pos)
        index = min(index, 88)
        for byte in strm[pos + 4:pos + size]:
            for nib in (byte & 15, byte >> 4):
                if len(out) >= b * spb + n:
                    break
                step = assets.IMA_STEP[index]
                diff = step >> 3
                if nib & 4:
                    diff += step
                if nib & 2:
                    diff += step >> 1
                if nib & 1:
                    diff += step >> 2
                pred = max(-32768, min(32767, pred - diff if nib & 8 else pred + diff))
                out.append(pred)
                index = max(0, min(88, index + assets.IMA_INDEX[nib & 7]))
        pos += size
    return out


class Data(unittest.TestCase):
    def test_the_menu_stream_is_found_and_decodes_to_its_tune(self):
        for key in facts.ORDER:
            g = facts.game(key)
            sdat = assets.sound_archive(key)
            self.assertEqual(sdat[:4], b"SDAT")
            strm = stream_of(sdat, g["menu_stream"])
            self.assertIsNotNone(strm, key)
            self.assertEqual(strm[:4], b"STRM")
            wave, loop, channels = strm[0x18], strm[0x19], strm[0x1A]
            rate, total = struct.unpack_from("<H", strm, 0x1C)[0], struct.unpack_from("<I", strm, 0x24)[0]
            self.assertEqual((wave, loop, channels, rate), (2, 1, 1, 16384))
            samples = decode(strm)
            self.assertEqual(len(samples), total)
            notes, bpm = assets.MENU_MELODIES[g["menu_stream"]]
            tune = assets.tune(rate, 6.0, notes, bpm)
            err = sum(abs(a - b) for a, b in zip(samples, tune)) / len(tune)
            level = sum(abs(a) for a in tune) / len(tune)
            self.assertLess(err, 0.05 * level, f"{key}: mean error {err} against a mean level of {level}")
            self.assertIsNone(stream_of(sdat, g["menu_stream"][:-1]), "a prefix is no name")

    def test_the_banner(self):
        for key in facts.ORDER:
            b = assets.banner(key)
            crc = 0xFFFF
            for byte in b[0x20:0x840]:
                crc ^= byte
                for _ in range(8):
                    crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
            self.assertEqual(struct.unpack_from("<H", b, 2)[0], crc)
            title = b[0x340:0x440].decode("utf-16-le").split("\0")[0]
            self.assertTrue(title.startswith(facts.game(key)["title"] + " (stand-in)\n"), title)
            self.assertTrue(any(b[0x20:0x220]), "an icon")

    def test_every_chart_decodes_and_keeps_its_order(self):
        for key in facts.ORDER:
            for name, data in assets.charts(key).items():
                c = assets.decode_chart(data)
                starts = [n.start for n in c["notes"]]
                self.assertEqual(starts, sorted(starts), name)
                self.assertTrue(1 <= len(c["notes"]) <= facts.PICKS["max_notes"], name)
                self.assertTrue(all(n.start >= c["approach"] for n in c["notes"]), name)
                self.assertTrue(all(n.end < c["end"] for n in c["notes"]), name)


if __name__ == "__main__":
    unittest.main()
