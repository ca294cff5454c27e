#!/usr/bin/env python3
"""Facts of the three stand-in games: the one source of every address,
offset, scene id, route, save layout and file name the stand-ins are built
from and the product-layer tests read.

Each game's record holds the values the game descriptions give (`GAMES`);
`PICKS` and the per-game `own` entries hold what the descriptions leave
open and the stand-ins choose (documented in README.md beside this file).

  facts.py header GAME OUT.h       equates of one game for its C and assembly
  facts.py ldscript GAME OUT.ld    its linker script: the code from 02000000,
                                   the judge and every fixed word at its
                                   address (ld fails on any overlap)
  facts.py list GAME OUT.list      its ARM9 entry list for carttool.py
  facts.py module GAME OUT.cpp     the wrapper of its hand-written module body
  facts.py cxx OUT.h [GAME=HASHFILE ...]
                                   the C++ header the product-layer tests include
                                   (with the dump hashes the files hold)
  facts.py --move NAME=HEX ...     (before the command) puts fixed word NAME
                                   elsewhere, for the overlap check's test
"""

import json
import os
import sys

# ---- the game descriptions' values ----

GAMES = {
    "ryx": dict(
        id="RYX", short_id="ryx", title="Velvet Rush", code="VLVE",
        song_clock=0x020CD390, song_tag=0x020B4110,
        chart_tags=(0x020B4648, 0x020B478C, 0x020B48D4),
        heap_start=0x020CD000, notes_offset=0x70, note_timing_offset=0, combo_end_offset=7,
        stage_offset=8, stage_value_offset=0, stage_values=0,
        judge=0x020681D8, scene_root=0x020CD1FC, scene_depth=3,
        scene_title=0x020B3D78, scene_main_menu=0x020B7288, scene_difficulty=0x020B736C,
        scene_map=0x020B7528, scene_intro=0x020B64F0, scene_song=0x020B65A0,
        scene_cleared=0x020B6448, scene_results=0x020B62C0, scene_failed=0x020B66C8,
        play_state=0x020CD248, score_offset=0xF8, combo_offset=0xE0, hd_mute_mask=0xC0,
        skip_x=238, skip_y=183,
        route=((950, 128, 150, "title"), (1300, 128, 66, "main_menu"), (2400, 128, 0, "difficulty"),
               (2450, 236, 178, "difficulty"), (3650, 126, 103, "map"), (4300, 236, 178, "map")),
        tap_frames=3, difficulty_y=(153, 119, 78, 45), session_from=3662, session_to=3662, route_end=4310,
        map_tap_x=126, map_tap_y=103, map_session_at=640, map_go_at=650, go_x=236, go_y=178,
        autoplay_offset=0x234, replay_flag_offset=0x138, replay_buffer_offset=0xA0,
        approach_var=0x020B4704, radius_var=0x020B22E0, life_drain_var=0x020B40C8,
        life_bar_textures=(0x0EC7E029992BD7FB, 0xA0A30D9776046F10, 0x13B4C2330ACD0315, 0xF59404E8A94AC33E),
        skins_folder="skins", buttons_need_note=1, save_size=262144, save_block=2702,
        customs_folder="customs", first_tap_at=950, repeat_x=245, repeat_y=183, repeat_from=1350,
        give_up_at=7000,
        stages=("SS01", "SS02", "SS06", "SS04", "SS05", "SS09", "SS10", "SS03", "SS08", "SS11", "SS13",
                "SS12", "SSB03", "SS07", "SS15A", "SS15B", "SSB02", "SSB01", "SS14"),
        customs_button_anchor=0.5, save_ptr=0x020CD244, song_stride=140, difficulty_stride=28,
        difficulties=5, record_format=0, flag_byte=26, story_songs=16, credits_stage=15,
        tiers=(0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5, 5, 6, 7),
        rank_scores=(400000, 1500000, 3000000, 6000000, 10000000, 15000000, 20000000, 25000000,
                     35000000, 50000000, 80000000),
        menu_stream="STRM_MENU_A", cart_title="VELVET RUSH",
    ),
    "km1": dict(
        id="KM1", short_id="km1", title="Kazoo March", code="KZMJ",
        song_clock=0x0208EDC0, song_tag=0x02088888,
        chart_tags=(0x020888C0, 0x02088958, 0x02088B98),
        heap_start=0x02090000, notes_offset=0x6C, note_timing_offset=4, combo_end_offset=9,
        stage_offset=4, stage_value_offset=0, stage_values=0,
        judge=0x0202EE30, scene_root=0x0208ED68, scene_depth=2,
        scene_title=0x020886E0, scene_main_menu=0x02089D4C, scene_difficulty=0x020887D8,
        scene_map=0x02088C34, scene_intro=0x02089624, scene_song=0x02088A2C,
        scene_cleared=0x020896D0, scene_results=0x02088AAC, scene_failed=0x02088B08,
        play_state=0x0208F58C, score_offset=0xD4, combo_offset=0xBC, hd_mute_mask=0xC0,
        skip_x=238, skip_y=183,
        route=((700, 128, 150, "title"), (1350, 150, 48, "main_menu"), (2050, 236, 183, "difficulty"),
               (3050, 160, 76, "map"), (3450, 236, 183, "map")),
        tap_frames=9, difficulty_y=(0, 0, 0, 0), session_from=3300, session_to=3300, route_end=3470,
        map_tap_x=160, map_tap_y=76, map_session_at=390, map_go_at=400, go_x=236, go_y=183,
        autoplay_offset=0x1F8, replay_flag_offset=0, replay_buffer_offset=0,
        approach_var=0x020891B0, radius_var=0x02086184, life_drain_var=0x02088A7C,
        life_bar_textures=(0x9A8DB07C59582E78, 0x8BCE0DCC20EC79C8, 0x13B4C2330ACD0315, 0xF59404E8A94AC33E),
        skins_folder="skins", buttons_need_note=0, save_size=8192, save_block=634,
        customs_folder="customs_km1", first_tap_at=700, repeat_x=238, repeat_y=183, repeat_from=1100,
        give_up_at=7000,
        stages=tuple(f"s{n:02d}" for n in range(1, 16)),
        customs_button_anchor=0.5, save_ptr=0x02090160, song_stride=40, difficulty_stride=8,
        difficulties=5, record_format=0, flag_byte=-1, story_songs=15, credits_stage=14,
        tiers=(0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5, 5, 6),
        rank_scores=(400000, 1200000, 2500000, 5000000, 8000000, 12000000, 17000000, 25000000,
                     35000000, 45000000, 60000000),
        menu_stream="STRM_MENU_B", cart_title="KAZOO MARCH",
    ),
    "km2": dict(
        id="KM2", short_id="km2", title="Kazoo March 2", code="KZ2J",
        song_clock=0x020A7CA0, song_tag=0x02092250,
        chart_tags=(0x020C04B8, 0x020C02E8, 0x020C05CC),
        heap_start=0x020D9000, notes_offset=0x70, note_timing_offset=0, combo_end_offset=7,
        stage_offset=8, stage_value_offset=4, stage_values=0x02091FCC,
        judge=0x020BB2B4, scene_root=0x020D70F4, scene_depth=2,
        scene_title=0x020ADA5C, scene_main_menu=0x020ADC98, scene_difficulty=0x020ADD50,
        scene_map=0x020ADEC4, scene_intro=0x020B0820, scene_song=0x020B0888,
        scene_cleared=0x020B07BC, scene_results=0x020B0668, scene_failed=0x020B0978,
        play_state=0x020A7A88, score_offset=0x10C, combo_offset=0xF4, hd_mute_mask=0xC0,
        skip_x=238, skip_y=183,
        route=((1850, 128, 150, "title"), (2650, 65, 55, "main_menu"), (3350, 238, 183, "difficulty"),
               (4350, 130, 72, "map"), (4750, 238, 183, "map")),
        tap_frames=9, difficulty_y=(0, 0, 0, 0), session_from=4364, session_to=4745, route_end=4760,
        map_tap_x=160, map_tap_y=88, map_session_at=440, map_go_at=450, go_x=238, go_y=183,
        autoplay_offset=0x27C, replay_flag_offset=0x15C, replay_buffer_offset=0xA0,
        approach_var=0x02092644, radius_var=0x0209003C, life_drain_var=0x02092200,
        life_bar_textures=(0x73F4AAEE0ADFE356, 0x60B16BB1E7E60F12, 0x13B4C2330ACD0315, 0xF59404E8A94AC33E),
        skins_folder="skins", buttons_need_note=1, save_size=262144, save_block=3334,
        customs_folder="customs_km2", first_tap_at=1850, repeat_x=238, repeat_y=183, repeat_from=2250,
        give_up_at=7000,
        stages=("OS01", "OS02", "OS04", "OS06", "OS08", "OS10", "OSB02", "OS11", "OS03", "OS07", "OS14",
                "OS12", "OS13", "OS05", "OS15A", "OS15B", "OSB03", "OSB01", "OS09"),
        customs_button_anchor=0.0, save_ptr=0x020A7A84, song_stride=160, difficulty_stride=40,
        difficulties=4, record_format=1, flag_byte=29, story_songs=16, credits_stage=15,
        tiers=(0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6, 7),
        rank_scores=(400000, 1500000, 3000000, 6000000, 10000000, 15000000, 20000000, 25000000,
                     35000000, 50000000, 70000000, 100000000),
        menu_stream="STRM_MENU_B", cart_title="KAZOO MARCH2",
    ),
}

ORDER = ("ryx", "km1", "km2")

# ---- the stand-ins' own picks (README.md documents them) ----

KM_DIFFICULTIES = ("Easy", "Normal", "Hard", "Crazy")
SONG_TITLES = {
    "ryx": ("Opening Velvet", "Neon Avenue", "Paper Lanterns", "Midnight Courier", "Glass Staircase",
            "Copper Sky", "Slow Satellite", "Marble Run", "Harbour Lights", "Static Bloom", "Velvet Engine",
            "Amber Signal", "Backstage Pass", "Lantern Parade", "Finale (Part 1)", "Finale (Part 2)",
            "Encore Shuffle", "Curtain Call", "Closing Credits"),
    "km1": ("March of the Kazoos", "Picnic Panic", "Sunday Drummer", "Lemonade Stand", "Bus Stop Boogie",
            "Rooftop Waltz", "Clockwork Choir", "Paper Plane", "Rainy Parade", "Garden Gnomes",
            "Tin Can Telephone", "Firefly Fair", "Snow Day", "Grand Finale", "Kazoo Credits"),
    "km2": ("Back in Step", "Second Helping", "Marching Mice", "Kite Festival", "Brass Bicycle",
            "Lighthouse Keeper", "Bonus Bandstand", "Toy Soldiers", "Puddle Jumper", "Night Market",
            "Seaside Stomp", "Autumn Leaves", "Carnival Crowd", "Pocket Orchestra", "Last March (Part 1)",
            "Last March (Part 2)", "Bonus Brass", "Bonus Drums", "Curtain Kazoo"),
}
DIFFICULTY_NAMES = {"ryx": ("Easy", "Normal", "Hard", "Expert"), "km1": KM_DIFFICULTIES,
                    "km2": KM_DIFFICULTIES}
# chart file names: data/seq/<stage>_<word>.seq_, by difficulty index
DIFFICULTY_WORDS = ("easy", "normal", "hard", "expert")

OWN = {
    # scene ids the descriptions leave to us: power-on, the first-boot
    # tutorial, the chart-error scene
    "ryx": dict(scene_power_on=0x020B3D00, scene_tutorial=0x020B3D3C, scene_error=0x020B3E10,
                menu_x=128, menu_y=66, diff_ok_x=236, diff_ok_y=178, stage_value_base=0),
    "km1": dict(scene_power_on=0x02088600, scene_tutorial=0x0208863C, scene_error=0x02088680,
                menu_x=150, menu_y=48, diff_ok_x=236, diff_ok_y=183, stage_value_base=0),
    "km2": dict(scene_power_on=0x020AD900, scene_tutorial=0x020AD93C, scene_error=0x020AD980,
                menu_x=65, menu_y=55, diff_ok_x=238, diff_ok_y=183, stage_value_base=0x4B320100),
}

PICKS = dict(
    heap_gap=0x4000,           # the stand-ins' objects start this far above heap_start
    title_at=300,              # VBlank at which power-on gives way to the title
    fade=60,                   # frames from an accepted tap to the next scene
    intro_frames=300,          # the intro runs out after this many frames
    cleared_frames=240,
    failed_frames=240,
    tutorial_taps=3,
    lead_in_skip=60,           # a lead-in skip jumps to this many frames before the first note appears
    tap_dx=12, tap_dy=10,      # half sizes of the accepting rectangles around a described tap
    title_rect=(32, 120, 224, 180),
    card_x=(96, 160), card_dy=14,
    km2_map_rect=(118, 62, 172, 100),
    miss_after=15,             # an untapped note is judged at hit + 15
    early_limit=12,            # a tap more than 12 frames early gets no grade (4)
    windows=(2, 4, 6),         # |tap - hit| at most 2: 300, 4: 100, 6: 50, later: miss
    grade_values=(300, 100, 50, 0),
    tick_score=30,
    life_start=100, life_miss=25, life_gain=(4, 2, 1, 0),
    default_approach=60, default_radius=20,
    default_difficulty=1,
    max_notes=512, max_points=4096,
    note_stride=96,
    play_state_size=0x300,
    replay_capacity=1024,
    results_tap=(236, 183),    # the walk from the results taps here
    # test knobs: bits of a reserved header byte (0 in the built images)
    knobs_at=0x15,
    knob_late=1,               # the title comes knob_late_frames later
    knob_late_frames=1200,
    knob_wrong=2,              # the main menu leads to the error scene
    knob_no_menu=4,            # the first-boot tutorial never ends
    knob_after_results=8,      # the error scene (a tap or A) between the results and the map
    verdict=0x02300010, note_table=0x02301000, note_entry=16,
    mailbox=0x023F0000,
)

# offsets of the note object (t = the game's timing offset is added to
# those marked "t+"); the descriptions fix +0, +4, +5, the combo byte and t+20..
NOTE = dict(tag=0, kind=4, state=5, grade=6, index=10, taps=12, flags=14,
            times=20, x=24, y=28, turns_done=32, quarter=34, next_tick=36, followed=38,
            path=64, points=68, turns=68, length=64, passes=76)
NOTE_T = ("times", "x", "y", "turns_done", "quarter", "next_tick", "followed", "path", "points", "turns",
          "length", "passes")
# note states: 0 not appeared, 1 on screen, 2 slider followed, 3 spinner
# turning, 4 the current note (the next tap is judged against it), 5 over
NOTE_STATES = dict(waiting=0, shown=1, sliding=2, spinning=3, current=4, done=5)

# play-state fields of our own (the described ones are per game)
PLAY_OWN = dict(life=0x20, max_combo=0x24, count0=0x28, count1=0x2C, count2=0x30, count3=0x34, paused=0x38,
                song_no=0x3C, min_life=0x40, judged=0x44, cursor=0x48)

# verdict block words (index into u32 words from PICKS["verdict"])
VERDICT = ("magic", "code", "frame", "scene_count", "grade0", "grade1", "grade2", "grade3", "grade4",
           "judge_calls", "max_combo", "score", "min_life", "approach_seen", "radius_seen", "autoplay_seen",
           "replay_recorded", "replay_played", "save_writes", "save_loaded", "chart_errors", "stage",
           "difficulty", "stage_value", "songs_started", "songs_cleared", "songs_failed", "notes",
           "taps", "lead_in_skips", "ticks", "life_drain_seen", "error_code")
VERDICT_SCENES = 0x100          # byte offset of the scene list (64 ids) within the block
VERDICT_SCENE_FRAMES = 0x200    # and of the VBlanks at which they began
VERDICT_SCENE_MAX = 64

TEXTURES = (
    # name, palette(s), width, height (format 3, 16 colours)
    ("marker", ("marker_b", "marker_g", "marker_r", "marker_y", "marker_gs"), 128, 256),
    ("wave_ring", ("wave_ring01",), 64, 64),
    ("hyouka", ("hyouka",), 256, 64),
    ("combo_num", ("combo_num",), 256, 32),
    ("roll_base", ("roll_base",), 128, 128),
    ("gauge_frame", ("gauge_frame",), 128, 16),
    ("gauge_fill", ("gauge_fill",), 128, 16),
    ("gauge_cap", ("gauge_cap",), 16, 16),
    ("gauge_tick", ("gauge_tick",), 16, 16),
)
# the life bar's textures, in the order of the descriptions' hashes: two of
# each game's own (palettes differ per game), two shared by all three
LIFE_BAR = (("gauge_frame", "gauge_frame"), ("gauge_fill", "gauge_fill"), ("gauge_cap", "gauge_cap"),
            ("gauge_tick", "gauge_tick"))
TEX_PARAM_BIT29 = 1             # the stand-ins draw with colour 0 transparent


def apply_moves(argv):
    """Strips --move NAME=HEX options; returns the rest."""
    rest = []
    it = iter(argv)
    for a in it:
        if a == "--move":
            name, _, value = next(it).partition("=")
            for g in GAMES.values():
                if name not in g:
                    raise SystemExit(f"facts.py: no fixed word {name}")
                g[name] = int(value, 16)
        else:
            rest.append(a)
    return rest


def game(key):
    g = dict(GAMES[key])
    g.update(OWN[key])
    g["key"] = key
    g["difficulty_names"] = DIFFICULTY_NAMES[key]
    g["song_titles"] = SONG_TITLES[key]
    return g


def heap_layout():
    """(name, size) of the stand-in's objects above heap_start, in order."""
    return [("decoy", 0x100), ("state", 0x1F00), ("scenes", 0x100), ("manager", 0x100),
            ("play", PICKS["play_state_size"] + 0x100), ("song_a", 0x100), ("song_b", 0x100),
            ("note_ptrs", 4 * PICKS["max_notes"]), ("notes", PICKS["note_stride"] * PICKS["max_notes"]),
            ("paths", 4 * PICKS["max_points"]), ("replay", 8 * PICKS["replay_capacity"]),
            ("save_image", 0x1000), ("save_copy", 0x1000), ("fnt", 0x2000), ("fat", 0x1000),
            ("chart", 0x8000), ("gx", 0xC00)]


def heap(g):
    """The stand-in's objects above heap_start (addresses)."""
    out = {}
    at = g["heap_start"] + PICKS["heap_gap"]
    for name, size in heap_layout():
        out[name] = at
        at += size
    out["end"] = at
    return out


def fixed_words(g):
    """(name, address, size) of every word the descriptions fix, ascending."""
    words = [(n, g[n], 4) for n in ("song_clock", "play_state", "save_ptr", "scene_root", "approach_var",
                                    "radius_var", "life_drain_var")]
    if g["stage_values"]:
        words.append(("stage_values", g["stage_values"], 4 * len(g["stages"])))
    return sorted(words, key=lambda w: w[1])


def scene_ids(g):
    names = ("power_on", "tutorial", "title", "main_menu", "difficulty", "map", "intro", "song", "cleared",
             "results", "failed", "error")
    return [(n, g["scene_" + n]) for n in names]


# ---- writers ----

def c_header(g):
    L = [f"/* Facts of the {g['title']} stand-in ({g['code']}). Generated by facts.py. */",
         "#pragma once", ""]

    def d(name, value):
        L.append(f"#define {name} {value}")

    def h(name, value):
        d(name, f"0x{value:08X}")

    d("GAME_KEY", f'"{g["key"]}"')
    d("GAME_ID", f'"{g["id"]}"')
    d("GAME_TITLE", f'"{g["title"].upper()}"')
    for n in ("song_clock", "song_tag", "heap_start", "judge", "scene_root", "play_state", "approach_var",
              "radius_var", "life_drain_var", "save_ptr", "stage_values"):
        h(n.upper(), g[n])
    for i, t in enumerate(g["chart_tags"]):
        h(f"CHART_TAG{i}", t)
    for n in ("notes_offset", "note_timing_offset", "combo_end_offset", "stage_offset", "stage_value_offset",
              "score_offset", "combo_offset", "autoplay_offset", "replay_flag_offset", "replay_buffer_offset",
              "scene_depth", "skip_x", "skip_y", "buttons_need_note", "save_size", "save_block", "song_stride",
              "difficulty_stride", "difficulties", "record_format", "flag_byte", "repeat_x", "repeat_y",
              "menu_x", "menu_y", "diff_ok_x", "diff_ok_y", "map_tap_x", "map_tap_y", "go_x", "go_y"):
        d(n.upper(), g[n])
    for n, v in scene_ids(g):
        h("SCENE_" + n.upper(), v)
    d("STAGE_COUNT", len(g["stages"]))
    d("STAGE_NAMES", ", ".join(f'"{s}"' for s in g["stages"]))
    d("STAGE_TITLES", ", ".join(json.dumps(s.upper()) for s in g["song_titles"]))
    d("DIFFICULTY_NAME_LIST", ", ".join(json.dumps(s.upper()) for s in g["difficulty_names"]))
    h("STAGE_VALUE_BASE", g["stage_value_base"])
    for i, y in enumerate(g["difficulty_y"]):
        d(f"CARD_Y{i}", y)
    # the second map tap of the third game's boot route
    route_maps = [s for s in g["route"] if s[3] == "map"]
    d("MAP_BOOT_X", route_maps[0][1])
    d("MAP_BOOT_Y", route_maps[0][2])
    for n, v in PICKS.items():
        if isinstance(v, tuple):
            for i, x in enumerate(v):
                d(f"{n.upper()}_{i}", x)
        else:
            d(n.upper(), f"0x{v:08X}" if v > 0xFFFF else v)
    for n, v in heap(g).items():
        h("HEAP_" + n.upper(), v)
    for n, size in heap_layout():
        d(f"HEAP_{n.upper()}_SIZE", f"0x{size:X}")
    d("TEX_PARAM_BIT29", TEX_PARAM_BIT29)
    t = g["note_timing_offset"]
    for n, off in NOTE.items():
        d("N_" + n.upper(), off + (t if n in NOTE_T else 0))
    d("N_COMBO", g["combo_end_offset"])
    for n, v in NOTE_STATES.items():
        d("ST_" + n.upper(), v)
    for n, off in PLAY_OWN.items():
        d("PS_" + n.upper(), off)
    for i, n in enumerate(VERDICT):
        d("V_" + n.upper(), i)
    d("V_SCENES", VERDICT_SCENES // 4)
    d("V_SCENE_FRAMES", VERDICT_SCENE_FRAMES // 4)
    d("V_SCENE_MAX", VERDICT_SCENE_MAX)
    h("GAME_IDENT", int.from_bytes(g["code"].encode(), "little"))
    L.append("")
    return "\n".join(L) + "\n"


def ldscript(g, obj_order=None):
    h = heap(g)
    L = [f"/* The {g['title']} stand-in's ARM9 program: code from 02000000, the judge",
         "   and every fixed word at its address. Generated by facts.py; ld fails",
         "   when any two of them overlap. */",
         "ENTRY(_start)", "SECTIONS", "{",
         "  .text 0x02000000 :", "  {", "    __program_start = .;", "    KEEP(*(.text.head))",
         "    *(.text .text.*)", "    *(.rodata .rodata.*)", "    *(.data .data.*)", "    . = ALIGN(4);",
         "  }"]
    items = [("judge", g["judge"], None)] + [(n, a, s) for n, a, s in fixed_words(g)]
    items.sort(key=lambda i: i[1])
    for name, addr, size in items:
        if name == "judge":
            L += [f"  .judge 0x{addr:08X} :", "  {", "    KEEP(*(.judge_code))", "    . = ALIGN(4);", "  }",
                  "  __program_end = .;"]
        else:
            L += [f"  .fw_{name} 0x{addr:08X} (NOLOAD) :", "  {", f"    fw_{name} = .;",
                  f"    . += {size};", "  }"]
    L += [f"  .heap 0x{h['decoy']:08X} (NOLOAD) :", "  {", f"    . += 0x{h['end'] - h['decoy']:X};", "  }"]
    # ld checks the places of loaded sections against all others; places
    # that hold nothing are checked here, neighbour by neighbour
    spans = sorted([(a, f".fw_{n}") for n, a, _ in fixed_words(g)] + [(h["decoy"], ".heap")])
    for (_, a), (_, b) in zip(spans, spans[1:]):
        L.append(f'  ASSERT(ADDR({b}) >= ADDR({a}) + SIZEOF({a}), "section {a} overlaps section {b}")')
    L += [
          "  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }",
          '  ASSERT(SIZEOF(.bss) == 0, "the stand-in keeps its state in the heap objects")',
          "  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }", "}"]
    return "\n".join(L) + "\n"


def entry_list(g):
    L = [f"# Entries of the {g['title']} stand-in's ARM9 program: its start and the",
         "# judge, a hook point. Everything else runs in the interpreter. Generated",
         "# by facts.py; the label lines check the fixed words' places.",
         "f 02000000 _start", "label 02000008 crt0", f"f {g['judge']:08X} judge hook"]
    for n, a, _ in fixed_words(g):
        L.append(f"label {a:08X} fw_{n}")
    return "\n".join(L) + "\n"


def module_wrapper(g):
    j = f"{g['judge']:08X}"
    t = g["note_timing_offset"]
    return "\n".join([
        f"// Module STANDIN_{g['key'].upper()}_ARM9: the hand-written bodies of the {g['title']}",
        "// stand-in's start and judge (judge_body.inc). Generated by facts.py.",
        '#include "common/guest.h"', "",
        f"#define STANDIN_NS p_standin_{g['key']}_arm9",
        f"#define STANDIN_JUDGE f_{j}",
        f"#define STANDIN_JUDGE_ORIG f_{j}_orig",
        f"#define STANDIN_JUDGE_HOOK f_{j}_hook",
        f"#define STANDIN_JUDGE_ADDR 0x{g['judge']:08X}u",
        f"#define STANDIN_INDEX {NOTE['index']}",
        f"#define STANDIN_KIND {NOTE['kind']}",
        f"#define STANDIN_HIT_OFFSET {t + 22}",
        f"#define STANDIN_TURNS_DONE {t + NOTE['turns_done']}",
        f"#define STANDIN_TURNS {t + NOTE['turns']}",
        f"#define STANDIN_EARLY {PICKS['early_limit']}",
        f"#define STANDIN_WINDOW0 {PICKS['windows'][0]}",
        f"#define STANDIN_WINDOW1 {PICKS['windows'][1]}",
        f"#define STANDIN_WINDOW2 {PICKS['windows'][2]}",
        f"#define STANDIN_NOTE_TABLE 0x{PICKS['note_table']:08X}u",
        '#include "judge_body.inc"', ""])


def cxx_header(dump_hashes=None):
    import assets
    dump_hashes = dump_hashes or {}
    L = ["// Facts of the three stand-in games, for the product-layer tests.",
         "// Generated by tests/standin/facts.py: do not edit.", "#pragma once", "", "#include <cstdint>", "",
         "namespace standin {", ""]
    L.append(f"inline constexpr std::uint32_t kVerdict = 0x{PICKS['verdict']:08X};")
    L.append(f"inline constexpr std::uint32_t kNoteTable = 0x{PICKS['note_table']:08X};")
    L.append(f"inline constexpr std::uint32_t kNoteEntry = {PICKS['note_entry']};")
    L.append(f"inline constexpr std::uint32_t kNoteStride = {PICKS['note_stride']};")
    L.append(f"inline constexpr std::uint32_t kVerdictScenes = {VERDICT_SCENES};")
    L.append(f"inline constexpr std::uint32_t kVerdictSceneFrames = {VERDICT_SCENE_FRAMES};")
    for i, n in enumerate(VERDICT):
        camel = "".join(p.capitalize() for p in n.split("_"))
        L.append(f"inline constexpr std::uint32_t kV{camel} = {4 * i};  // byte offset in the verdict block")
    L.append("")
    for key in ORDER:
        g = game(key)
        L.append(f"namespace {key} {{")
        L.append(f'inline constexpr char const* kCode = "{g["code"]}";')
        for n, v in scene_ids(g):
            camel = "".join(p.capitalize() for p in n.split("_"))
            L.append(f"inline constexpr std::uint32_t kScene{camel} = 0x{v:08X};")
        for n in ("song_clock", "song_tag", "heap_start", "judge", "scene_root", "play_state", "save_ptr",
                  "approach_var", "radius_var", "life_drain_var", "stage_values"):
            camel = "".join(p.capitalize() for p in n.split("_"))
            L.append(f"inline constexpr std::uint32_t k{camel} = 0x{g[n]:08X};")
        h = heap(g)
        for n in ("decoy", "play", "song_a", "song_b", "replay", "save_image"):
            camel = "".join(p.capitalize() for p in n.split("_"))
            L.append(f"inline constexpr std::uint32_t kHeap{camel} = 0x{h[n]:08X};")
        L.append("inline constexpr char const* kDifficultyNames[4] = {" +
                 ", ".join(f'"{x}"' for x in g["difficulty_names"]) + "};")
        L.append(f"inline constexpr char const* kSongTitles[{len(g['song_titles'])}] = {{" +
                 ", ".join(json.dumps(x) for x in g["song_titles"]) + "};")
        L.append(f"inline constexpr char const* kStages[{len(g['stages'])}] = {{" +
                 ", ".join(f'"{x}"' for x in g["stages"]) + "};")
        # what the product keys by the real games' content: the stand-ins' own
        t = assets.texture_hashes(key)
        L.append(f'inline constexpr char const* kDumpHash = "{dump_hashes.get(key, "")}";')
        L.append("inline constexpr std::uint64_t kLifeBarTextures[4] = {" +
                 ", ".join(f"0x{x:016X}ull" for x in t["life_bar"]) + "};")
        L.append("// exact hashes of the note atlas under its yellow, green, blue and red palettes")
        L.append("inline constexpr std::uint64_t kAtlasTextures[4] = {" +
                 ", ".join(f"0x{x:016X}ull" for x in t["atlases"]) + "};")
        for n in ("approach", "judge", "spinner", "combo"):
            L.append(f"inline constexpr std::uint64_t k{n.capitalize()}Shape = 0x{t[n]:016X}ull;")
        L.append(f"}}  // namespace {key}")
        L.append("")
    L.append("}  // namespace standin")
    return "\n".join(L) + "\n"


def chart_name(g, stage, difficulty):
    return f"data/seq/{g['stages'][stage]}_{DIFFICULTY_WORDS[difficulty]}.seq_"


def write(path, data):
    """Writes text or bytes, leaving a file that holds them already alone
    (so that make sees nothing new)."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    raw = data.encode() if isinstance(data, str) else data
    try:
        with open(path, "rb") as f:
            if f.read() == raw:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(raw)


def main(argv):
    argv = apply_moves(argv)
    if not argv:
        print(__doc__)
        return 2
    cmd = argv[0]
    if cmd == "cxx":
        hashes = {}
        for item in argv[2:]:
            key, _, path = item.partition("=")
            if os.path.exists(path):
                hashes[key] = open(path).read().strip()
        write(argv[1], cxx_header(hashes))
        return 0
    g = game(argv[1])
    text = {"header": c_header, "ldscript": ldscript, "list": entry_list, "module": module_wrapper}[cmd](g)
    write(argv[2], text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
