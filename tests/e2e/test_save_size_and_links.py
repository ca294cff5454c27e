"""Which chip a save file gets, and where it is written back: an explicit
--save-size decides the chip even for a larger file (whose further bytes
are written back unchanged), and a save path that is a symbolic link keeps
the link, the save written atomically beside its target."""
import os

import save_cart
from harness import check, finish, run, tmpdir


def game_passed(out, label):
    main = save_cart.read(os.path.join(out, "main.bin")) or b""
    check(main[0x300000:0x300008] == b"SSAPSSAP", f"{label}: the cartridge's own checks failed")


work = tmpdir()

# a 16 MiB save with --save-size 8192: the game sees its 8 KiB EEPROM (two
# address bytes) and the file's tail stays as it was
save = os.path.join(work, "s.sav")
tail = bytes((k * 29 + 5) & 0xFF for k in range(65536)) * (((16 << 20) - save_cart.SIZE) // 65536 + 1)
tail = tail[:(16 << 20) - save_cart.SIZE]
old = save_cart.old_save()
save_cart.write(save, old + tail)
out = os.path.join(work, "big-out")
code, _, err = run(save_cart.args(out, save, "--vblanks", "30"), name="stagehand-test")
check(code == 0, f"16 MiB save: exit {code}\n{err}")
game_passed(out, "16 MiB save")
data = save_cart.read(save) or b""
check(len(data) == 16 << 20, f"16 MiB save: now {len(data)} bytes")
check(data[:save_cart.SIZE] == save_cart.after_game(old), "16 MiB save: the chip's bytes are not the game's")
check(data[save_cart.SIZE:] == tail, "16 MiB save: the bytes past the chip changed")

# symbolic links: to a file in another folder (relative), and to a file
# that does not exist yet; the link stays, its target gets the save
for label, exists in (("link", True), ("dangling link", False)):
    base = os.path.join(work, label.replace(" ", "-"))
    os.makedirs(os.path.join(base, "real"))
    os.makedirs(os.path.join(base, "links"))
    target = os.path.join(base, "real", "game.sav")
    if exists:
        save_cart.write(target, old)
    link = os.path.join(base, "links", "game.sav")
    os.symlink("../real/game.sav", link)
    out = os.path.join(base, "out")
    code, _, err = run(save_cart.args(out, link, "--vblanks", "30"), name="stagehand-test")
    check(code == 0, f"{label}: exit {code}\n{err}")
    game_passed(out, label)
    check(os.path.islink(link) and os.readlink(link) == "../real/game.sav", f"{label}: the link was replaced")
    want = save_cart.after_game(old if exists else None)
    check(save_cart.read(target) == want, f"{label}: the target does not hold the save")
    check(sorted(os.listdir(os.path.join(base, "real"))) == ["game.sav"], f"{label}: stray files beside the target")
    check(os.listdir(os.path.join(base, "links")) == ["game.sav"], f"{label}: stray files beside the link")
finish()
