// Customs mode's start and its autopilot: the boot route from power-on into
// the custom's stage, the route from the stage map into it again, the walk
// from the results back to the map, and the per-frame order of it all.
#include <cstdlib>
#include <cstring>

#include "cpu/mem.h"
#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_ports.h"
#include "machine/config.h"
#include "machine/input.h"
#include "machine/log.h"
#include "ryx_customs_inner.h"

namespace ryx {

char g_difficulty = 'h';
bool g_auto = false;
bool g_again_asked = false;
// The scene of the last frame that got past the walk. It is compared with the current one to log
// changes and to notice the arrival on the map.
u32 g_scene_prev = 0;

namespace {

u64 g_again_at = 0;    // VBlank of the map route's first frame (0: not running)
u64 g_through_at = 0;  // VBlank at which the walk from the results began (0: none)
bool g_failed = false;
bool g_show_after = false;
u64 g_route_settle = 0;       // settling frames left in the boot route
u64 g_route_shift = 0;        // frames the boot route was held back
int g_route_waiting = -1;     // the route step whose scene is awaited
bool g_results_seen = false;  // the results showed, the walk has not begun
bool g_quit_armed = false;

constexpr u64 kSettle = 600;
// Compared with g_route_shift, which sums the held frames of the whole route, settling included;
// the limit is not per step.
constexpr u64 kHoldLimit = 5399;
constexpr u64 kWalkLimit = 36000;

// The mask turns a guest address into an offset into g_main: 0x02012340 becomes 0x012340. An
// address outside main RAM is dropped silently.
void put32(u32 addr, u32 v) {
  if (in_main_ram(addr, 4)) std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4);
}
void put8(u32 addr, u8 v) {
  if (in_main_ram(addr)) g_main[addr & 0x3FFFFF] = v;
}

void touch(NdsInput& in, u32 x, u32 y) {
  in.touch = true;
  in.x = static_cast<i32>(x);
  in.y = static_cast<i32>(y);
}

void write_session(u32 state) {
  set_stage(state);
  put32(state, static_cast<u32>(difficulty_index(g_difficulty)));
}

char const* stage_code() { return custom_playing() ? custom_playing()->stage.c_str() : ""; }

unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }

// The decimal VBlank of "customs-again"; false for no number.
bool again_vblank(u64& out) {
  // Leading digits are enough: "120abc" gives 120, while "abc" leaves end at the start and counts
  // as no number.
  std::string const* v = port("customs-again");
  if (!v || v->empty()) return false;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v->c_str(), &end, 10);
  if (end == v->c_str()) return false;
  out = n;
  return true;
}

// Plays the recorded taps against a clock that stands still while a scene is late. Returns true
// while it owns the frame's input, false once it has given up.
bool boot_route(NdsInput& in, u32 sc, u64 v) {
  Game const& g = game();
  in = NdsInput{};
  if (g_route_settle) {
    --g_route_settle;
    ++g_route_shift;
    return true;
  }
  // Each held frame adds one to the shift, so d stays put. With a step at 1000 and its scene 50
  // frames late, 1000 to 1049 are held, 1050 starts the settling, 1051 to 1650 settle, and at 1651
  // d is 1000 again and the tap begins.
  u64 const d = v - g_route_shift;
  auto const tap = static_cast<u64>(g.tap_frames > 0 ? g.tap_frames : 0);
  for (size_t i = 0; i < g.route.size(); ++i) {
    RouteStep const& s = g.route[i];
    if (d < s.frame || d >= s.frame + tap) continue;
    bool const waiting = g_route_waiting == static_cast<int>(i);
    // The scene is checked on a step's first frame only. Later frames of the same tap go through
    // even if the tap has already changed the scene.
    if (d == s.frame && sc != s.scene) {
      if (g_route_shift > kHoldLimit) {
        nds_note("ryx customs: the route found scene %08X at VBlank %llu, not %08X: autopilot stopped", sc,
                 ull(v), s.scene);
        g_auto = false;
        g_failed = true;
        display_set_turbo(false);
        return false;
      }
      if (!waiting)
        nds_note("ryx customs: the route found scene %08X at VBlank %llu, not %08X: waiting for it", sc,
                 ull(v), s.scene);
      g_route_waiting = static_cast<int>(i);
      ++g_route_shift;
      return true;
    }
    // The awaited scene has come. Clearing the waiting step before settling lets the next look at
    // this same d fall through to the tap.
    if (d == s.frame && waiting) {
      nds_note("ryx customs: scene %08X at VBlank %llu, after a %llu-frame wait: %llu frames to settle", sc,
               ull(v), ull(g_route_shift), ull(kSettle));
      g_route_waiting = -1;
      g_route_settle = kSettle;
      ++g_route_shift;
      return true;
    }
    int const card = difficulty_index(g_difficulty);
    // A step with y 0 stands for the difficulty choice: its row comes from the game's table, by
    // the chosen letter.
    touch(in, s.x, s.y ? s.y : static_cast<u32>(g.difficulty_y[card]));
  }
  // Written again on every frame of the window, both ends included, so a value the game stores
  // there meanwhile does not last.
  if (u32 const p = session(); p && d >= g.session_from && d <= g.session_to) {
    u32 const want = static_cast<u32>(difficulty_index(g_difficulty));
    u32 had = 0;
    if (d == g.session_from && guest_u32(p, had) && had != want)
      nds_note("ryx customs: difficulty %u on the card, set to %u", had, want);
    write_session(p);
  }
  if (d >= g.route_end) {
    g_auto = false;
    display_set_turbo(false);
    nds_note("ryx customs: on its way into %s", stage_code());
  }
  return true;
}

// Returns whether the route took this frame; result is then what customs_frame hands back. A stop
// on the wrong scene takes the frame too, but with result false.
bool map_route(NdsInput& in, u32 sc, u64 v, bool& result) {
  Game const& g = game();
  if (g_again_asked) {
    g_again_asked = false;
    // The route starts one frame after the request, so the request's own frame goes out with blank
    // input.
    g_again_at = v + 1;
    display_set_turbo(true);
  }
  if (!g_again_at) return false;
  in = NdsInput{};
  result = true;
  if (v < g_again_at) return true;
  u64 const d = v - g_again_at;
  // Checked before each of the two taps, since a tap on another scene would press something else.
  if ((d == 0 || d == g.map_go_at) && sc != g.scene_map) {
    nds_note("ryx customs: the map's route found scene %08X, not the map: stopped", sc);
    g_again_at = 0;
    g_failed = true;
    display_set_turbo(false);
    result = false;
    return true;
  }
  if (d <= 8) touch(in, g.map_tap_x, g.map_tap_y);
  // Nine frames of touch, then released ones before the route ends: with map_go_at 120 it touches
  // on 120 to 128 and finishes on 130.
  if (d >= g.map_go_at && d < g.map_go_at + 9u) touch(in, g.go_x, g.go_y);
  if (u32 const p = session(); p && d == g.map_session_at) write_session(p);
  if (d < g.map_go_at + 10u) return true;
  g_again_at = 0;
  display_set_turbo(false);
  nds_note("ryx customs: on its way into %s again", stage_code());
  return true;
}

bool menu_scene(Game const& g, u32 sc) {
  return sc == g.scene_map || sc == g.scene_title || sc == g.scene_main_menu;
}

// From the results back to the map: taps and A on whatever comes between.
bool walk_from_results(NdsInput& in, u32 sc, u64 v) {
  Game const& g = game();
  if (g.scene_results != 0 && sc == g.scene_results) {
    // Remembered until a nonzero scene other than the results shows up; scene 0 in between does
    // not count as leaving them. Where scene_results is 0 the walk never begins.
    g_results_seen = true;
  } else if (sc != 0 && g_results_seen) {
    g_results_seen = false;
    if (!menu_scene(g, sc)) {
      g_through_at = v;
      display_set_turbo(true);
      nds_note("ryx customs: scene %08X after the results: through it to the map", sc);
    }
  }
  if (!g_through_at) return false;
  if (!menu_scene(g, sc)) {
    u64 const f = v - g_through_at;
    if (f <= kWalkLimit) {
      in = NdsInput{};
      // In each 60 frames, a touch on 0 to 8 and A on 30 to 38. The gaps release both, so that
      // every round is a new press.
      if (f % 60 <= 8) touch(in, 236, 183);
      if (f % 60 >= 30 && f % 60 <= 38) in.keys |= kKeyA;
      // customs_frame returns early during the walk and skips its own update. Without this one the
      // map could look like the scene of before, and the arrival would go unnoticed.
      g_scene_prev = sc;
      return true;
    }
    nds_note("ryx customs: no map after %llu frames (scene %08X): stopped", ull(f), sc);
  }
  g_through_at = 0;
  display_set_turbo(false);
  // customs_frame asks for the screen on reaching the map only, so these two endings have to ask
  // here.
  if (sc == g.scene_title || sc == g.scene_main_menu) g_show_after = true;
  return false;
}

}  // namespace

// Address of the play state, read afresh through the game's pointer. 0 when the game has no such
// address, it can't be read or it points outside main RAM; callers write nothing then.
u32 session() {
  Game const& g = game();
  u32 p = 0;
  if (g.play_state == 0 || !guest_u32(g.play_state, p) || !in_main_ram(p)) return 0;
  return p;
}

void set_stage(u32 state) {
  Game const& g = game();
  Custom const* c = custom_playing();
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (!c || c->stage_index < 0 || static_cast<size_t>(c->stage_index) >= g.stages.size()) return;
  put8(state + g.stage_offset, static_cast<u8>(c->stage_index));
  u32 value = 0;
  // The table holds four-byte words: index 3 is read at stage_values + 12. Games without a table
  // get the index byte alone.
  if (g.stage_values && guest_u32(g.stage_values + 4u * static_cast<u32>(c->stage_index), value))
    put32(state + g.stage_value_offset, value);
}

void scene_log(u32 sc, u64 v) {
  if (port_on("scene-log") || (custom_playing() && port_on("timing-log")))
    nds_note("ryx customs: scene %08X at VBlank %llu", sc, ull(v));
}

char custom_difficulty() { return g_difficulty; }

bool customs_autopilot() { return g_auto || g_again_at != 0 || g_again_asked || g_through_at != 0; }

bool customs_autopilot_failed() { return g_failed; }

char const* customs_difficulty_name(char letter) {
  char const* name = game().difficulty_names[difficulty_index(letter)];
  return name ? name : "";
}

// Reading clears the request, so one arrival opens the screen once.
bool customs_take_show_request() {
  bool asked = g_show_after;
  g_show_after = false;
  return asked;
}

void customs_mode_start() {
  if (std::string const* id = port("custom")) {
    Custom const* found = nullptr;
    for (Custom const& c : customs())
      if (c.id == *id) found = &c;
    size_t const stages = game().stages.size();
    if (!found) {
      nds_note("ryx customs: no custom %s in %s", id->c_str(), customs_folder().c_str());
    } else if (found->stage_index < 0 || static_cast<size_t>(found->stage_index) >= stages) {
      nds_note("ryx customs: %s has stage_index %d, not one of the %zu stages of %s: a campaign run",
               found->id.c_str(), found->stage_index, stages, game().id);
    } else {
      set_custom_playing(found);
    }
  }
  // Only the first character counts: "hard" and "h" are the same.
  if (std::string const* d = port("difficulty"); d && !d->empty()) g_difficulty = (*d)[0];
  Custom const* c = custom_playing();
  // An empty list of charted letters skips the check and leaves the wanted difficulty as it is.
  if (c && !c->difficulties.empty() && c->difficulties.find(g_difficulty) == std::string::npos) {
    char const taken = c->pick(g_difficulty);
    nds_note("ryx customs: %s has no %s chart: %s instead (charted: %s)", c->title.c_str(),
             customs_difficulty_name(g_difficulty), customs_difficulty_name(taken), c->difficulties.c_str());
    g_difficulty = taken;
  }
  if (port_on("customs-first-boot")) {
    g_first_boot = true;
    nds_note("ryx customs: first boot: the tutorial to the main menu, then the save");
  }
  if (port_on("customs-make-start-save")) make_start_save_at_start();
  if (!c) return;
  if (game().route.empty()) {
    nds_note("ryx customs: no way to a stage known in %s", game().id);
    set_custom_playing(nullptr);
    return;
  }
  hd_load(*c);
  g_auto = true;
  display_set_turbo(true);
  nds_note("ryx customs: %s (%s, over %s), %s", c->title.c_str(), c->artist.c_str(), c->stage.c_str(),
           customs_difficulty_name(g_difficulty));
}

// True means the autopilot has filled in the input. Order matters: the first boot shuts out
// everything below it, the walk comes before the routes, and the map route goes ahead of the boot
// route.
bool customs_frame(NdsInput& in, u64 v) {
  Game const& g = game();
  u32 const sc = scene();
  first_boot_watch();
  if (g_first_boot) {
    first_boot_frame(in, v, sc);
    return true;
  }
  Custom const* const c = custom_playing();
  if (c) {
    song_frame(sc);
    if (!g_quit_armed && sc != 0 &&
        (sc == g.scene_cleared || sc == g.scene_results || sc == g.scene_failed) && port_on("customs-quit")) {
      // Set once, so that the results following a cleared scene don't push the end back by another
      // 120 frames.
      g_quit_armed = true;
      g_cfg.vblanks = v + 120;
    }
    record_frame(sc);
    if (walk_from_results(in, sc, v)) return true;
    // Arrival is the change of scene, not being on the map, or the screen would be asked for on
    // every frame there. The boot route's own visits don't count.
    if (g.scene_map != 0 && g_scene_prev != g.scene_map && sc == g.scene_map && !g_auto) g_show_after = true;
  }
  if (port_on("clock-log") && g.scene_song != 0 && sc == g.scene_song && v % 30 == 0) {
    u32 clock = 0;
    guest_u32(g.song_clock, clock);
    nds_note("ryx clock %llu %u", ull(v), clock);
  }
  if (sc != g_scene_prev) scene_log(sc, v);
  g_scene_prev = sc;
  if (u64 at = 0; c && again_vblank(at) && at == v) customs_launch(*c, g_difficulty, autoplay() != 0);
  if (bool result = false; map_route(in, sc, v, result)) return result;
  if (g_auto) return boot_route(in, sc, v);
  return false;
}

void customs_reset_for_tests() {
  mode_reset_for_tests();
  hd_reset_for_tests();
  set_custom_playing(nullptr);
  g_difficulty = 'h';
  g_auto = g_again_asked = false;
  g_scene_prev = 0;
  g_again_at = g_through_at = 0;
  g_failed = g_show_after = false;
  g_route_settle = g_route_shift = 0;
  g_route_waiting = -1;
  g_results_seen = g_quit_armed = false;
}

}  // namespace ryx
