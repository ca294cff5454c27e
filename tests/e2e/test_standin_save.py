"""The stand-ins' saves: the first boot's tutorial (on the taps the
customs first-boot child makes) reaches the main menu and writes a save;
a cleared song writes its record; the save holds two copies of the block,
each under a CRC-16/ARC of bytes 16 to B - 3, with the header "STANDIN"
and the game id, and the game mirrors bytes 16 on to its RAM image at
*save_ptr; a later boot reads it (no tutorial), falls back on the backup
copy when the primary one is damaged, and treats a save with no valid copy
as a fresh one."""
import os
import struct

import standin_runs as sr
from harness import check, finish, tmpdir

sr.skip_unless_built()
work = tmpdir()


def first_boot_script(g):
    """The taps of the customs first-boot child: the title tap, then the
    repeated tap from repeat_from every 250 VBlanks."""
    items = [f"{g['first_tap_at']}:tap:128:150:{g['tap_frames']}"]
    v = g["repeat_from"]
    while v < g["give_up_at"]:
        items.append(f"{v}:tap:{g['repeat_x']}:{g['repeat_y']}:{g['tap_frames']}")
        v += 250
    return ",".join(items)


for key in sr.GAMES:
    g = sr.facts.game(key)
    block, size = g["save_block"], g["save_size"]
    save = os.path.join(work, key + ".sav")

    # the first boot: title, tutorial, main menu well before giving up
    code, err, out = sr.run(key, ["--vblanks", "3000", "--input", first_boot_script(g), "--save", save])
    v = sr.verdict.read(key, out)
    check(v["scenes"][:4] == ["power_on", "title", "tutorial", "main_menu"], f"{key}: first boot {v['scenes']}")
    menu_at = v["scene_frames"][3] if len(v["scene_frames"]) > 3 else None
    check(menu_at and g["first_tap_at"] < menu_at < g["give_up_at"], f"{key}: the main menu at {menu_at}")
    check(os.path.exists(save) and v["save_writes"] == 1 and v["save_loaded"] == 0, f"{key}: the first save")

    # a cleared song on that save: its record
    plan, code, err, v, out = sr.play_run(key, dict(saved=True, difficulty="h"), ["--save", save])
    check(v and v["scenes"][:3] == ["power_on", "title", "main_menu"] and v["save_loaded"] == 1,
          f"{key}: a saved game boots past the tutorial: {v and v['scenes']}")
    data = sr.verdict.save(key, save)
    check(data["size"] == size and all(c["valid"] for c in data["copies"]), f"{key}: two valid copies")
    p, b = data["copies"][0]["bytes"], data["copies"][1]["bytes"]
    check(p[16:] == b[16:] and p[:16] == f"STANDIN{g['id']}".encode().ljust(16, b"\0"), f"{key}: copies and header")
    rec = data["records"][0][2]
    score = plan["expected"]["score"]
    if g["record_format"] == 0:
        check(struct.unpack_from("<ii", rec) == (0, score), f"{key}: record rank S and score {score}")
        check(struct.unpack_from("<i", data["records"][1][2])[0] == 0x7FFFFFFF, f"{key}: other songs unplayed")
    else:
        check(struct.unpack_from("<iii", rec) == (score, -1, -1) and rec[31:34] == b"\x00\xff\xff",
              f"{key}: record score {score}, rank S, two empty slots")
    if g["flag_byte"] >= 0:
        check(rec[g["flag_byte"]] == 1, f"{key}: the record's flag byte")
    ptr = sr.verdict.word(v["ram"], g["save_ptr"])
    image = v["ram"][ptr - 0x02000000:ptr - 0x02000000 + block - 16]
    check(image == p[16:], f"{key}: *save_ptr ({ptr:08X}) mirrors the file's bytes 16 on")
    check(ptr >= g["heap_start"], f"{key}: the image above heap_start")

    # damaged copies
    raw = bytearray(open(save, "rb").read())
    raw[40] ^= 0xFF
    with open(save, "wb") as f:
        f.write(raw)
    code, err, out = sr.run(key, ["--vblanks", "400", "--save", save, "--input", "320:tap:128:150:3"])
    v = sr.verdict.read(key, out)
    check(v["save_loaded"] == 2 and "tutorial" not in v["scenes"], f"{key}: the backup copy taken: {v['save_loaded']}")
    raw[size - block + 40] ^= 0xFF
    with open(save, "wb") as f:
        f.write(raw)
    code, err, out = sr.run(key, ["--vblanks", "400", "--save", save, "--input", "320:tap:128:150:3"])
    v = sr.verdict.read(key, out)
    check(v["save_loaded"] == 0 and v["scenes"][-1] == "tutorial", f"{key}: no valid copy: a fresh game")
    check(sr.verdict.word(v["ram"], g["save_ptr"]) == 0, f"{key}: no save in RAM yet")
finish()
