// A song laid out in the real main-RAM array the way a game's description
// says: the scene chain, the song clock, a song-play object with its note
// array, notes, slider paths and spinners; and a run of input-hook frames.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_ffwd.h"
#include "game_files.h"
#include "machine/config.h"
#include "machine/input.h"

namespace song_fixture {

constexpr u32 kNoteStride = 0x60;
constexpr u32 kPaths = 0x02390000;

inline void put8(u32 addr, u8 v) { g_main[addr & 0x3FFFFF] = v; }
inline void put16(u32 addr, u16 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 2); }
inline void put32(u32 addr, u32 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4); }
inline u32 get32(u32 addr) {
  u32 v;
  std::memcpy(&v, g_main + (addr & 0x3FFFFF), 4);
  return v;
}

// The record of a game by its cartridge code ("VLVE", "KZMJ", "KZ2J").
inline ryx::Game game_by_code(char const* code) {
  static std::string const dir = game_files::temp_folder();
  return ryx::game_of(game_files::rom_with_code(dir, code));
}

struct Song {
  ryx::Game g;
  u32 object = 0;
  u32 array = 0;
  u32 notes = 0;  // where the next note goes
  std::vector<u32> list;
  u32 next_path = kPaths;

  explicit Song(char const* code) : g(game_by_code(code)) {
    std::memset(g_main, 0, kMainSize);
    ryx::set_game_for_tests(&g);
    object = g.heap_start + 0x4000;
    array = object + 0x200;
    notes = array + 4 * 2048;
    put32(object, g.song_tag);
    put32(object + g.notes_offset, array);
    scene(g.scene_song);
  }
  ~Song() { ryx::set_game_for_tests(nullptr); }

  void scene(u32 id) { game_files::put_scene(g, id); }

  void clock(u32 c) { put32(g.song_clock, c); }
  u32 t(u32 note) const { return note + g.note_timing_offset; }

  // A note of the list (state 1, live); returns its address.
  u32 note(u8 kind, u16 appear, u16 hit, i32 x, i32 y, u8 number = 1) {
    u32 n = notes;
    notes += kNoteStride;
    put32(n, list.empty() ? g.chart_tags[0] : g.chart_tags[1]);
    put8(n + 4, kind);
    put8(n + 5, 1);
    put8(n + g.combo_end_offset, number);
    put32(t(n) + 20, static_cast<u32>(hit) << 16 | appear);
    put32(t(n) + 24, static_cast<u32>(x));
    put32(t(n) + 28, static_cast<u32>(y));
    put32(array + 4 * static_cast<u32>(list.size()), n);
    list.push_back(n);
    put32(object + g.notes_offset + 8, static_cast<u32>(list.size()));
    return n;
  }
  u32 tap(u16 appear, u16 hit, i32 x, i32 y, u8 number = 1) { return note(0, appear, hit, x, y, number); }
  // A slider over the given points (screen pixels) with passes passes.
  u32 slider(u16 appear, u16 hit, std::vector<std::pair<i32, i32>> const& points, u32 passes) {
    u32 n = note(1, appear, hit, points[0].first, points[0].second);
    u32 path = next_path;
    for (auto const& [x, y] : points) {
      put16(next_path, static_cast<u16>(x * 16));
      put16(next_path + 2, static_cast<u16>(y * 64 / 3));
      next_path += 4;
    }
    put32(t(n) + 64, path);
    put32(t(n) + 68, static_cast<u32>(points.size()));
    put32(t(n) + 76, passes);
    return n;
  }
  u32 spinner(u16 appear, u16 end, i32 x, i32 y, u32 length, u16 turns) {
    u32 n = note(2, appear, end, x, y);
    put32(t(n) + 64, length);
    put16(t(n) + 68, turns);
    return n;
  }
  void state(u32 n, u8 s) { put8(n + 5, s); }
};

// One frame's input as the display or a script gives it.
struct Frame {
  u32 pad = 0;  // SDL gamepad buttons
  bool touch = false;
  i32 x = 0, y = 0;
  bool const* keyboard = nullptr;
};

struct Out {
  bool touch;
  i32 x, y;
  u32 keys;
};

inline Out apply(u64 vblank, Frame const& f) {
  NdsInput in;
  in.pad = f.pad;
  in.touch = f.touch;
  in.x = f.x;
  in.y = f.y;
  in.keyboard = f.keyboard;
  nds_apply_input(in, vblank);
  return {in.touch, in.x, in.y, in.keys};
}

inline std::string touch_text(Out const& o) {
  return o.touch ? std::to_string(o.x) + "," + std::to_string(o.y) : std::string("-");
}

// Button mode on, its state and the fast-forward's fresh, no port keys.
inline void fresh_layer() {
  g_cfg = NdsConfig{};
  ryx::buttons() = ryx::ButtonSettings{};
  ryx::buttons_options();
  ryx::buttons().on = true;
  ryx::buttons_reset_for_tests();
  ryx::set_pad_source_for_tests(nullptr);
}

}  // namespace song_fixture
