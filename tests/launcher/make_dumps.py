#!/usr/bin/env python3
"""Writes the launcher's test dumps into a folder: vlve.nds, kzmj.nds and
kz2j.nds, one per game with its menu stream, banner and titles."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import launcher_fixture as f  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
# the Japanese cartridges carry their Japanese title in the English slot too
KM1 = "\u30ab\u30ba\u30fc\u30de\u30fc\u30c1\n\u30c6\u30b9\u30c8\nPublisher"
KM2 = "\u30ab\u30ba\u30fc\u30de\u30fc\u30c1 2\n\u30c6\u30b9\u30c8\nPublisher"
dumps = {
    "vlve.nds": ("VLVE", "STRM_MENU_A", "Velvet Rush\nTest dump\nPublisher", ""),
    "kzmj.nds": ("KZMJ", "STRM_MENU_B", KM1, KM1),
    "kz2j.nds": ("KZ2J", "STRM_MENU_B", KM2, KM2),
}
for name, (code, stream, en, ja) in dumps.items():
    data = f.menu_dump(code, stream, title_en=en, title_ja=ja)
    with open(os.path.join(out, name), "wb") as fh:
        fh.write(data)
