// Fast-forward over intros, breaks and outros. Song frames are compared in
// signed 64-bit arithmetic: the game's words may hold anything.
#include "ryx_ffwd.h"

#include <algorithm>

#include "display/pace.h"
#include "game/customs/ryx_customs.h"
#include "games.h"
#include "machine/input.h"
#include "machine/log.h"
#include "ryx_buttons.h"
#include "ryx_notes.h"

namespace ryx {

namespace {

constexpr u64 kMaxFrames = 10801;  // three minutes of DS time
constexpr i64 kLeadIn = 90;        // frames of normal play before the next note appears

// A `target` of 0 marks a run with no end frame, so a real target must never come out as 0.
struct FastForward {
  bool active = false;
  u32 target = 0;  // 0: only the end of the song scene ends it
  u64 started = 0;
  i32 last_hit = 0;
  u32 prev_hits = 0;
  bool prev_touch = false;
  // Only grows within one song, because a break is measured from the latest end, which need not
  // belong to the last note in the list.
  i64 last_over = 0;  // greatest end frame of the notes already over
  i32 prev_clock = 0;
};

FastForward ff;

void withhold(NdsInput& in) {
  in.keys = 0;
  in.touch = false;
}

// Whether a press at song frame c finds a stretch to skip; target as found.
bool find_target(Game const& g, NoteList const& list, i64 c, bool pressed, u32& target, char const*& what) {
  i64 last_hit = 0, first_appear = 0;
  for (u32 i = 0; i < list.count; ++i) {
    u32 note;
    // An unreadable entry refuses the skip outright, since a partial list could hide a note that
    // is about to appear.
    if (!list.at(i, note)) return false;
    NoteInfo n = note_at(g, note);
    if (i == 0) first_appear = n.appear;
    last_hit = std::max<i64>(last_hit, n.hit);
  }
  ff.last_hit = static_cast<i32>(last_hit);
  // Requiring more than 90 frames keeps the target at 1 or above. With the first note appearing at
  // 300, a press at frame 50 gives target 210.
  if (pressed && c < first_appear && !g.buttons_need_note && first_appear > kLeadIn) {
    target = static_cast<u32>(first_appear - kLeadIn);
    what = "the intro";
    return true;
  }
  if (pressed && c > last_hit + 2) {
    target = 0;
    what = "the outro";
    return true;
  }
  // Custom songs get the intro and outro skips but no break skips.
  if (custom_playing()) return false;
  bool next = false, on_screen = false;
  i64 next_appear = -1, next_hit = -1;
  for (u32 i = 0; i < list.count; ++i) {
    u32 note;
    list.at(i, note);
    NoteInfo n = note_at(g, note);
    // Takes the minimum over all later notes, so the list need not be sorted by appearance.
    if (n.appear > c && (!next || n.appear < next_appear)) {
      next = true;
      next_appear = n.appear;
      next_hit = n.hit;
    }
    if (n.appear <= c && n.hit >= c) on_screen = true;
  }
  if (on_screen) return false;
  // With the last note over at 1000 and the next appearing at 1400 and hit at 1460, presses at
  // frames 1061 to 1189 count. The target is then 1310, so a skip covers more than 120 frames.
  bool gap = next && ff.last_over + 60 < c && c < next_appear - 210 && next_hit - ff.last_over >= 450;
  if (!next || next_appear - c >= 121)
    nds_note("ryx buttons: a press at song frame %d, last note over at %d, next appears %d (at %d): %s",
             static_cast<int>(c), static_cast<int>(ff.last_over), static_cast<int>(next_appear),
             static_cast<int>(next_hit), gap ? "a break, skipped" : "not a break");
  if (!gap) return false;
  target = static_cast<u32>(next_appear - kLeadIn);
  what = "a break";
  return true;
}

}  // namespace

bool ffwd_frame(NdsInput& in, u64 vblank) {
  Game const& g = game();
  u32 song = song_object();
  u32 c = 0;
  if (song) guest_u32(g.song_clock, c);
  if (ff.active) {
    // The margin of 2 ends a run with target 210 once the clock reads 209.
    bool by_clock = ff.target != 0 && static_cast<i64>(c) + 2 > ff.target;
    if (song && scene_is_song() && !by_clock && vblank - ff.started < kMaxFrames) {
      withhold(in);
      return true;
    }
    // The ending frame is withheld as well; normal input resumes on the next one.
    ff.active = false;
    display_set_turbo(false);
    if (buttons_log()) nds_note("ryx buttons: fast-forward over at song frame %u", c);
    withhold(in);
    return true;
  }
  if (!song || !scene_is_song()) {
    ff.prev_hits = 0;
    ff.last_over = 0;
    ff.prev_clock = 0;
    return false;
  }
  i32 clock = static_cast<i32>(c);
  if (clock < ff.prev_clock) ff.last_over = 0;  // the song restarted
  ff.prev_clock = clock;
  NoteList list = note_list(g, song);
  for (u32 i = 0; i < list.count; ++i) {
    u32 note;
    if (!list.at(i, note)) break;
    i64 end = note_end(g, note);
    if (end <= c) ff.last_over = std::max(ff.last_over, end);
  }
  u32 hits = hit_bits(in);
  // Only newly pressed buttons count. The previous state is not updated during a run, so the
  // button that started it and is still held does not count again afterwards.
  u32 fresh = hits & ~ff.prev_hits;
  ff.prev_hits = hits;
  bool touched = in.touch && !ff.prev_touch;
  ff.prev_touch = in.touch;
  if (!fresh && !touched) return false;
  u32 target = 0;
  char const* what = "";
  // A touch alone passes false here, so it can skip a break but not an intro or outro.
  if (!find_target(g, list, c, fresh != 0, target, what)) return false;
  remove_pad_keys(in);
  in.touch = false;
  ff.active = true;
  ff.started = vblank;
  ff.target = target;
  display_set_turbo(true);
  if (buttons_log()) nds_note("ryx buttons: fast-forward from song frame %d (%s)", clock, what);
  return true;
}

bool ffwd_active() { return ff.active; }

void ffwd_reset() {
  ff = FastForward{};
  display_set_turbo(false);
}

}  // namespace ryx
