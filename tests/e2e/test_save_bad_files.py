"""Save files that are damaged or no save at all, never a crash (the
sanitizer build runs this too). What cannot be a save (a folder, a pipe, a
file larger than any backup chip) stops the boot with a clear message and
exit 2 and stays as it was; what can (an empty file, a truncated one padded
to the chip, garbage of any size a chip may have) is loaded and, once the
game has saved, written back whole."""
import os

import save_cart
from harness import check, finish, run, tmpdir

work = tmpdir()
old = save_cart.old_save()


def clean(label, err):
    check("ERROR: AddressSanitizer" not in err and "runtime error" not in err, f"{label}: sanitizer report\n{err}")


def refused(label, make, reason):
    folder = os.path.join(work, label)
    os.mkdir(folder)
    save = os.path.join(folder, "game.sav")
    make(save)
    before = save_cart.read(save) if os.path.isfile(save) else None
    out = os.path.join(work, label + "-out")
    code, _, err = run(save_cart.args(out, save, "--vblanks", "30"), name="stagehand-test")
    check(code == 2, f"{label}: exit {code}, wanted 2\n{err}")
    check("backup memory: " in err and reason in err and save in err, f"{label}: no clear message\n{err}")
    # the save is at fault, not the cartridge
    check("cannot open" not in err, f"{label}: the message blames the cartridge\n{err}")
    check(not os.path.exists(os.path.join(out, "main.bin")), f"{label}: the run went on")
    if before is not None:
        check(save_cart.read(save) == before, f"{label}: the file changed")
    check(os.listdir(folder) == ["game.sav"], f"{label}: stray files {os.listdir(folder)}")
    clean(label, err)


def big(save):
    with open(save, "wb") as f:
        f.write(bytes((k * 31 + 7) & 0xFF for k in range(4096)))
        f.truncate((16 << 20) + 1)


refused("folder", os.mkdir, "cannot read the save file")
refused("pipe", os.mkfifo, "cannot read the save file")
refused("too-large", big, "more than a backup chip holds")


def loaded(label, content, memory, note=None):
    folder = os.path.join(work, label)
    os.mkdir(folder)
    save = os.path.join(folder, "game.sav")
    save_cart.write(save, content)
    code, _, err = run(save_cart.args(os.path.join(work, label + "-out"), save, "--vblanks", "30"),
                       name="stagehand-test")
    check(code == 0, f"{label}: exit {code}\n{err}")
    if note:
        check(note in err, f"{label}: no note {note!r}\n{err}")
    main = save_cart.read(os.path.join(work, label + "-out", "main.bin")) or b""
    check(main[0x300000:0x300008] == b"SSAPSSAP", f"{label}: the game's checks failed")
    check(save_cart.read(save) == save_cart.after_game(memory), f"{label}: the save written is not whole")
    check(os.listdir(folder) == ["game.sav"], f"{label}: stray files {os.listdir(folder)}")
    clean(label, err)


garbage = bytes((k * 151 + 89) & 0xFF for k in range(save_cart.SIZE))
pad = b"\xff" * save_cart.SIZE
loaded("empty", b"", None)
loaded("truncated", old[:3000], old[:3000] + pad[3000:], "padded to the chip's 8192")
loaded("truncated-to-512", old[:512], old[:512] + pad[512:], "padded to the chip's 8192")
loaded("garbage", garbage, garbage)
# larger than the chip asked for: the chip keeps its size and the file's
# further bytes come back as they were
loaded("garbage-16k", garbage * 2, garbage * 2, "the chip uses the first 8192, the rest is kept")
finish()
