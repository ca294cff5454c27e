// Leaderboards on the main thread: following each song frame by frame,
// deciding whether it counts, recording a counted clear as a local best and
// queueing it for the server; Tab, the menu's entry points and the drawing.
#include "ryx_leaderboard.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>

#include "game/core/games.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_play.h"
#include "game/customs/ryx_customs.h"
#include "machine/config.h"
#include "machine/log.h"
#include "ryx_leaderboard_state.h"

namespace ryx {

namespace {

using namespace lb;

constexpr int kTab = 43;
constexpr u64 kNoticeMs = 1500;

// The song being followed.
struct Run {
  bool active = false;       // a song is followed
  bool counts = false;       // the song still counts
  bool counts_last = false;  // counts as of the last song frame
  bool done = false;         // the end was handled
  i32 stage = -1;
  i32 difficulty = 0;
  i64 score = 0;
  i32 max_combo = 0;
  char const* reason = "";  // why it does not count
};

Run g_run;
u64 g_notice_until = 0;
bool g_notice_ever = false;
bool g_settings_open = false;

// The play-state record, 0 when its pointer leaves main RAM.
u32 play_state(Game const& g) {
  u32 p = 0;
  if (!g.play_state || !guest_u32(g.play_state, p) || !in_main_ram(p)) return 0;
  return p;
}

u32 word_at(u32 addr) {
  u32 v = 0;
  guest_u32(addr, v);
  return v;
}

void song_starts(Game const& g, u32 ps) {
  g_run = Run{};
  g_run.active = true;
  g_run.counts = custom_playing() == nullptr;
  if (!g_run.counts) g_run.reason = "a custom";
  if (ps) {
    u8 stage = 0;
    guest_u8(ps + g.stage_offset, stage);
    g_run.stage = stage;
    g_run.difficulty = static_cast<i32>(word_at(ps) & 3);
    if (static_cast<std::size_t>(g_run.stage) >= g.stages.size()) {
      g_run.counts = false;
      g_run.reason = "no stage";
    }
  } else {
    g_run.counts = false;
    g_run.reason = "no stage";
  }
  if (g_run.counts)
    nds_note("ryx leaderboard: a song starts: stage %d, difficulty %d, counts", g_run.stage,
             g_run.difficulty);
  else
    nds_note("ryx leaderboard: a song starts: stage %d, difficulty %d, does not count (%s)", g_run.stage,
             g_run.difficulty, g_run.reason);
}

// The first reason of this frame why the song cannot count, or null.
char const* reason_now(Game const& g, u32 ps) {
  if (autoplay() != 0) return "autoplay";
  if (replay_playing()) return "a replay";
  if (ps && g.autoplay_offset && word_at(ps + g.autoplay_offset) != 0) return "the game's autoplay";
  if (ps && g.replay_flag_offset && word_at(ps + g.replay_flag_offset) != 0) return "the game's replay";
  AssistSettings const& a = assists();
  if (a.no_fail) return "No-Fail";
  if (a.approach_pct != 0) return "the approach assist";
  if (a.hit_extra != 0) return "the hit circle assist";
  return nullptr;
}

void song_frame(Game const& g, u32 ps) {
  char const* why = reason_now(g, ps);
  if (why && g_run.counts) {
    g_run.counts = false;
    g_run.reason = why;
    nds_note("ryx leaderboard: this song does not count (%s)", why);
  }
  if (ps) {
    if (g.score_offset) g_run.score = static_cast<i32>(word_at(ps + g.score_offset));
    u16 combo = 0;
    if (g.combo_offset && guest_u16(ps + g.combo_offset, combo))
      g_run.max_combo = std::max<i32>(g_run.max_combo, static_cast<i16>(combo));
  }
  g_run.counts_last = g_run.counts;
}

void counted_clear() {
  std::string k = key(g_run.stage, g_run.difficulty, tap_mode_used());
  auto best = g_local.find(k);
  if (best == g_local.end() || g_run.score > best->second) {
    g_local[k] = g_run.score;
    save_bests();  // a best that cannot be written stays in memory for this run
  }
  bool queued = false;
  {
    std::lock_guard lock(g_mu);
    if (!cfg.url.empty()) {
      queue_add(Unsent{k, g_run.score, g_run.max_combo});
      save_unsent();
      queued = true;
    }
  }
  if (queued) send_unsent();
  nds_note("ryx leaderboard: %s cleared, %lld", k.c_str(), static_cast<long long>(g_run.score));
}

void song_ends(Game const& g, u32 scene_now) {
  if (g_run.done) return;
  g_run.done = true;
  bool const cleared = scene_now == g.scene_cleared || scene_now == g.scene_results;
  if (cleared && g_run.counts_last && g_run.score >= 1) counted_clear();
  g_run.active = false;
}

}  // namespace

void leaderboard_frame(u64 vblank) {
  if (!g_cfg.window) return;
  load();
  Game const& g = game();
  u32 const ps = play_state(g);
  if (scene_is_song()) {
    if (!g_run.active) song_starts(g, ps);
    song_frame(g, ps);
    return;
  }
  if (!g_run.active) return;
  u32 const now = scene();
  if (now == 0) return;  // between scenes: decide at the next one
  song_ends(g, now);
}

bool leaderboard_key(int scancode) {
  if (scancode != kTab || !g_cfg.window) return false;
  for (i32 k : buttons().key)
    if (k == kTab) return false;  // the key belongs to Button mode
  load();
  {
    std::lock_guard lock(g_mu);  // the sender may write leaderboard.ini too
    cfg.shown = !cfg.shown;
    save_cfg();
  }
  g_notice_until = SDL_GetTicks64() + kNoticeMs;
  g_notice_ever = true;
  return true;
}

bool* leaderboard_shown() {
  if (g_cfg.window) load();
  return &cfg.shown;
}

void leaderboard_saved() {
  if (!g_cfg.window) return;
  load();
  std::lock_guard lock(g_mu);
  save_cfg();
}

void leaderboard_settings_open() {
  if (!g_cfg.window) return;
  load();
  g_settings_open = true;
}

void leaderboard_draw() {
  if (!g_cfg.window) return;
  load();
  if (cfg.shown && g_run.active && g_run.counts && g_run.stage >= 0)
    draw_board(g_run.stage, g_run.difficulty, tap_mode_used(), g_run.score);
  if (g_notice_ever && SDL_GetTicks64() <= g_notice_until) draw_notice(g_notice_until);
  if (g_settings_open) draw_settings(&g_settings_open);
}

namespace lb {

void reset_for_tests() {
  wait_idle_for_tests(30000);
  std::lock_guard lock(g_mu);
  cfg = Config{};
  g_unsent.clear();
  g_local.clear();
  g_boards.clear();
  g_refused.clear();
  g_sending = false;
  g_loaded_cfg = false;
  g_run = Run{};
  g_notice_until = 0;
  g_notice_ever = false;
  g_settings_open = false;
}

}  // namespace lb

}  // namespace ryx
