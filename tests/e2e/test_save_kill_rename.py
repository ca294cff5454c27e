"""A run killed between its complete temporary save file and the rename
that would replace the old save (kill_rename.so, preloaded, kills it
there) leaves the old save byte-identical; the next run starts from that
save, writes the new one whole and leaves no temporary file behind."""
import os
import signal

import save_cart
from harness import check, finish, run, tmpdir

work = tmpdir()
save = os.path.join(work, "game.sav")
old = save_cart.old_save()
save_cart.write(save, old)
check(os.path.exists(save_cart.KILL_RENAME), f"no {save_cart.KILL_RENAME}: build stagehand-test")

asan = (os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
env = {"LD_PRELOAD": save_cart.KILL_RENAME, "STAGEHAND_KILL_RENAME": save, "ASAN_OPTIONS": asan}
# the idle-time save comes at VBlank 69, long before the limit
code, _, err = run(save_cart.args(os.path.join(work, "out1"), save, "--vblanks", "200"), name="stagehand-test",
                   env=env)
check(code == -signal.SIGKILL, f"exit {code}, wanted death by SIGKILL at the rename\n{err}")
check(save_cart.read(save) == old, "the old save changed")
check(save_cart.read(save + ".tmp") == save_cart.after_game(old),
      "the temporary file is not the whole new save (killed elsewhere?)")
check("backup memory written" not in err, f"a save was reported written\n{err}")

code, _, err = run(save_cart.args(os.path.join(work, "out2"), save, "--vblanks", "30"), name="stagehand-test")
check(code == 0, f"second run: exit {code}\n{err}")
check(save_cart.read(save) == save_cart.after_game(old), "second run: the save is not the old one plus the game's")
check(not os.path.exists(save + ".tmp"), "second run: the stale temporary file is still there")
check(sorted(os.listdir(work)) == ["game.sav", "out1", "out2"], f"stray files: {os.listdir(work)}")
finish()
