// The input hook's per-frame cost. Figures:
//   song_scan_ms    one scan for the song-play object that finds none, from
//                   the first game's heap start to the end of main RAM
//   input_hook_us   one input-hook frame in Button mode with a button held
//                   on a live song of 2,048 notes (the current note halfway)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_notes.h"
#include "machine/config.h"
#include "machine/input.h"

namespace {

using Clock = std::chrono::steady_clock;

void put8(u32 a, u8 v) { g_main[a & 0x3FFFFF] = v; }
void put32(u32 a, u32 v) { std::memcpy(g_main + (a & 0x3FFFFF), &v, 4); }

template <class F>
double median_us(int rounds, int per_round, F&& f) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < per_round; ++i) f();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / per_round);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A song of n notes after heap_start: taps, every eighth a slider of 8
// points and two passes; the first half already judged.
void lay_song(ryx::Game const& g, u32 n) {
  u32 object = g.heap_start + 0x4000, array = object + 0x200, notes = array + 4 * 2048, paths = 0x02300000;
  put32(object, g.song_tag);
  put32(object + g.notes_offset, array);
  put32(object + g.notes_offset + 8, n);
  for (u32 i = 0; i < n; ++i) {
    u32 note = notes + i * 0x60, t = note + g.note_timing_offset;
    u32 hit = 200 + i * 12;
    put32(array + 4 * i, note);
    put32(note, i == 0 ? g.chart_tags[0] : g.chart_tags[1]);
    bool slider = i % 8 == 7;
    put8(note + 4, slider ? 1 : 0);
    put8(note + 5, i < n / 2 ? 6 : 1);
    put8(note + g.combo_end_offset, static_cast<u8>(i % 4 + 1));
    put32(t + 20, (hit & 0xFFFF) << 16 | ((hit - 60) & 0xFFFF));
    put32(t + 24, 40 + i % 160);
    put32(t + 28, 30 + i % 120);
    if (slider) {
      put32(t + 64, paths);
      put32(t + 68, 8);
      put32(t + 76, 2);
    }
  }
  for (u32 p = 0; p < 8; ++p) put32(paths + 4 * p, (p * 300) | (p * 200) << 16);
  // the scene chain: the song
  u32 a = g.scene_root;
  for (i32 k = 1; k < g.scene_depth; ++k) {
    put32(a, 0x02380000 + 16 * static_cast<u32>(k));
    a = 0x02380000 + 16 * static_cast<u32>(k);
  }
  put32(a, g.scene_song);
}

}  // namespace

int main() {
  ryx::Game g = ryx::game_of("");  // the first game
  ryx::set_game_for_tests(&g);
  std::memset(g_main, 0, kMainSize);
  volatile u32 found = 0;
  double scan = median_us(15, 20, [&] { found = found + ryx::song_scan(g); });
  std::printf("song_scan_ms: %.3f ms\n", scan / 1000);

  lay_song(g, 2048);
  ryx::buttons().on = true;
  ryx::buttons_reset_for_tests();
  u64 vblank = 100;
  u32 clock = 200 + 1024 * 12 - 30;
  auto frame = [&] {
    put32(g.song_clock, clock++);
    NdsInput in;
    in.pad = (vblank / 4) % 2;  // pressed four frames, released four
    nds_apply_input(in, vblank++);
  };
  for (int i = 0; i < 40; ++i) frame();  // finds the song
  if (!ryx::song_object()) {
    std::fprintf(stderr, "bench buttons: the song was not found\n");
    return 1;
  }
  double hook = median_us(15, 200, [&] {
    if (clock > 200 + 1024 * 12 + 20) clock = 200 + 1024 * 12 - 30;
    frame();
  });
  std::printf("input_hook_us: %.2f us\n", hook);
  return 0;
}
