// Rumble pulses from judgements, slider heads, ticks and tails and spun
// spinners, mixed onto the two motors; trigger resistance on DualSense pads
// while a spinner is spun.
#include "ryx_rumble.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "games.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/sdl3_gamepad.h"
#include "ryx_buttons.h"
#include "ryx_fx.h"
#include "ryx_notes.h"
#include "ryx_ports.h"

namespace ryx {

namespace {

// The values index g_left, kFrames and kName, so the three arrays must keep this order.
enum Pulse { kLow = 0, kMedium = 1, kHigh = 2 };
constexpr i32 kFrames[3] = {4, 6, 9};
char const* const kName[3] = {"low", "medium", "high"};
// Six VBlanks last about 100 ms, less than the 120 ms of one send, so a held level is renewed
// before it runs out.
constexpr u64 kRenewEvery = 6;        // VBlanks between sends of an unchanged level
constexpr u32 kRumbleMs = 120;        // each send lasts this long
constexpr double kSpunFast = 0.02;    // turns per frame that count as spinning
constexpr double kMaxSpin = 0.13333;  // turns per frame at which the triggers are free
constexpr int kReportSize = 47;

bool g_log = false;
i32 g_left[3] = {};
// Notes judged without a miss since the last valid rumble_frame, which compares them with the rise
// of the combo to find slider ticks.
i32 g_hits = 0;
i32 g_combo = 0;
// The slider being followed. It outlives the view's move to another kind of note, so the tail can
// still be judged; touched keeps the last touch state seen up to end, and done stops a second tail
// pulse.
struct {
  u32 note = 0;
  i32 end = 0;
  u8 ends = 0;
  u8 touched = 0;
  u8 done = 0;
} g_slider;
struct {
  u32 note = 0;
  i32 end = 0;
  u8 spun = 0;
} g_spinner;
// 0 puts a tick wholly on the low-frequency motor, 1 on the high-frequency one, and 0.5 splits it
// evenly.
double g_tick_pan = 0.5;
u16 g_sent_lo = 0, g_sent_hi = 0;
u64 g_sent_at = 0;
double g_pace = 0;
// No real force is -1, so the first call sends its value even when it is 0.
int g_force_sent = -1;

void pulse(Pulse kind, char const* event, i32 frame) {
  // A new pulse restarts the countdown of its kind; it does not add to what is left.
  g_left[kind] = kFrames[kind];
  if (g_log) nds_note("ryx rumble: %s %s at song frame %d", kName[kind], event, frame);
}

// SDL's reason for the last failure, as ": reason", or nothing.
std::string sdl_reason() {
  char const* e = SDL_GetError();
  return e && *e ? std::string(": ") + e : std::string();
}

// The pads SDL has open, each given to f.
template <class F>
void each_pad(F f) {
  int n = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&n);
  for (int i = 0; ids && i < n; ++i)
    if (SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i])) f(pad);
  // SDL hands the id list to the caller, who must free it.
  SDL_free(ids);
}

u16 level(double v) { return static_cast<u16>(std::lround(std::min(v, 1.0) * 65535)); }

void motors(u64 vblank) {
  // The counts are read before they are lowered, so a new pulse starts at full strength: 0.3 for
  // low, 0.6 for medium and 1.0 for high. Each then fades in equal steps to zero.
  i32 const low = g_left[kLow], medium = g_left[kMedium], high = g_left[kHigh];
  for (i32& n : g_left)
    if (n != 0) --n;
  double const L = low * 0.3 * 0.25, M = medium * 0.6 / 6, H = high / 9.0;
  double const pan = g_tick_pan * std::numbers::pi / 2;
  RumbleSettings const& r = rumble();
  double const scale = r.on ? r.strength / 100.0 : 0.0;
  // The strongest pulse wins instead of the sum, so overlapping pulses do not pile up. A fresh
  // high pulse at strength 100 gives 65535 here and 0.8 of that, 52428, on the other motor.
  u16 const lo = level(std::max(std::cos(pan) * L, std::max(0.5 * M, H)) * scale);
  u16 const hi = level(std::max(std::sin(pan) * L, std::max(M, 0.8 * H)) * scale);
  if (!g_cfg.window && !g_log) return;
  // Zero is sent once and not renewed. With rumble switched off the scale is 0, so a running pulse
  // is stopped by that one send.
  if (lo == g_sent_lo && hi == g_sent_hi && ((lo == 0 && hi == 0) || vblank < g_sent_at + kRenewEvery))
    return;
  g_sent_lo = lo;
  g_sent_hi = hi;
  g_sent_at = vblank;
  if (g_log)
    nds_note("ryx rumble: motors %u %u at VBlank %llu", lo, hi, static_cast<unsigned long long>(vblank));
  if (!g_cfg.window) return;
  each_pad([&](SDL_Gamepad* pad) {
    // Clears an older error, so that the reason logged belongs to this call.
    SDL_ClearError();
    if (!SDL_RumbleGamepad(pad, lo, hi, kRumbleMs))
      nds_once("rumble send", 0, "ryx rumble: %s takes no rumble%s", SDL_GetGamepadName(pad),
               sdl_reason().c_str());
  });
}

// The DualSense effects block: both triggers' continuous resistance at
// force, or off.
void trigger_report(int force, u8 (&out)[kReportSize]) {
  std::fill(std::begin(out), std::end(out), u8{0});
  out[0] = 0x0C;  // right and left trigger effects
  // The fields of the two triggers lie 11 bytes apart: the mode at 10 and 21, the force at 12 and
  // 23.
  out[10] = out[21] = force > 0 ? 1 : 5;
  out[12] = out[23] = static_cast<u8>(force);
}

}  // namespace

RumbleSettings& rumble() {
  static RumbleSettings s;
  return s;
}

void rumble_options() {
  RumbleSettings& r = rumble();
  if (std::string const* v = port("rumble")) r.on = *v != "off";
  if (std::string const* v = port("rumble-strength")) r.strength = std::clamp(read_int(*v), 10, 100);
  g_log = port_given("rumble-log");
}

void rumble_judged(u32 note, int grade) {
  Game const& g = game();
  u32 c = 0;
  if (g.song_clock) guest_u32(g.song_clock, c);
  i32 const frame = static_cast<i32>(c);
  // A miss is not counted in g_hits, since the count is there to predict the combo's rise.
  if (grade == 3) {
    pulse(kMedium, "miss", frame);
    return;
  }
  ++g_hits;
  u8 kind = 0;
  guest_u8(note + 4, kind);
  // Tested before the combo end, so a slider that ends its combo gives the medium pulse at its
  // head and the high one at its tail.
  if (kind == kNoteSlider)
    pulse(kMedium, "slider head", frame);
  else if (note_ends_combo(note))
    pulse(kHigh, "combo end", frame);
  else
    pulse(kMedium, "hit", frame);
}

void rumble_frame(SongView const& view, u64 vblank) {
  i32 const c = combo();
  if (view.valid) {
    // With a combo of 10 and one note judged, 11 is expected: a combo of 11 is just the hit, while
    // 12 means a tick as well.
    i32 const prev = g_combo, expected = prev + g_hits;
    g_combo = c;
    g_hits = 0;
    if (view.kind == kNoteSlider) {
      if (view.note != g_slider.note) {
        if (g_log)
          nds_note("ryx rumble: slider %08X, frames %d to %d%s", view.note, view.start, view.end,
                   view.ends_combo ? ", ends its combo" : "");
        g_slider.touched = g_slider.done = 0;
      }
      g_slider.note = view.note;
      g_slider.end = view.end;
      g_slider.ends = view.ends_combo;
      // Frozen after the end frame, so lifting the stylus later does not cancel the tail pulse.
      if (view.frame <= g_slider.end) g_slider.touched = view.touching;
    }
    if (g_slider.note && !g_slider.done && view.frame > g_slider.end) {
      g_slider.done = 1;
      if (g_slider.touched) {
        if (g_slider.ends)
          pulse(kHigh, "combo end (slider tail)", view.frame);
        else
          pulse(kMedium, "slider tail", view.frame);
      }
    } else if (g_slider.note && c > prev && c - expected > 0 && view.frame < g_slider.end - 1) {
      // the combo rose by more than the notes judged: a slider tick
      g_tick_pan = view.touch_x < 0 ? 0.5 : std::min(view.touch_x / 255.0, 1.0);
      pulse(kLow, "slider tick", view.frame);
      if (g_log) nds_note("ryx rumble: the tick at x %d", view.touch_x);
    }
    // Comes after the tail check, so a jump far past the end still gives the tail pulse. If the
    // view still shows this slider, it is taken up again with touched at 0 and stays silent.
    if (g_slider.note && view.frame > g_slider.end + 4) g_slider = {};

    if (view.kind == kNoteSpinner) {
      if (view.note != g_spinner.note) g_spinner.spun = 0;
      g_spinner.note = view.note;
      g_spinner.end = view.end;
      if (view.touching && view.spin > kSpunFast && view.start <= view.frame && view.frame <= view.end)
        g_spinner.spun = 1;
    }
    bool const shown =
        view.kind == kNoteSpinner && view.note == g_spinner.note && view.frame <= g_spinner.end;
    // The spinner is over when the view shows another note or has passed its end. Clearing the
    // record keeps the pulse to one.
    if (g_spinner.note && !shown) {
      if (g_spinner.spun) pulse(kHigh, "spinner end", view.frame);
      g_spinner = {};
    }
  } else {
    // The view is no longer valid, so the stored end frame is logged. A slider cut off here gets
    // no tail pulse.
    if (g_spinner.note && g_spinner.spun) pulse(kHigh, "spinner end", g_spinner.end);
    g_hits = 0;
    g_slider = {};
    g_spinner = {};
    g_combo = c;
  }
  // Runs without a valid song too, so that pulses already started fade out.
  motors(vblank);
}

void trigger_resistance(SongView const& view) {
  int force = 0;
  if (view.kind == kNoteSpinner && view.frame >= view.start) {
    // Moves 2 percent of the way to the current spin on each call, which smooths uneven turning
    // and ties the feel to one call per frame.
    g_pace += (view.spin - g_pace) * 0.02;
    if (view.frame > view.end) {
      g_pace = 0;
    } else if (buttons().trigger_feel) {
      double const c = std::clamp(1 - g_pace / kMaxSpin, 0.0, 1.0);
      // Standing still gives 120 and kMaxSpin or faster gives 0. At half of kMaxSpin, 0.5 to the
      // power 0.8 is about 0.574, so 69, cut to 60 below. Steps of ten keep small changes of pace
      // from sending a report each time.
      force = static_cast<int>(std::lround(std::pow(c, 0.8) * 120));
      force -= force % 10;
    }
  } else {
    g_pace = 0;
  }
  if (force == g_force_sent) return;
  g_force_sent = force;
  if (buttons_log()) nds_note("ryx buttons: trigger resistance %d", force);
  if (!g_cfg.window) return;
  u8 report[kReportSize];
  trigger_report(force, report);
  each_pad([&](SDL_Gamepad* pad) {
    if (SDL_GetGamepadType(pad) != SDL_GAMEPAD_TYPE_PS5) return;
    SDL_ClearError();
    if (!SDL_SendGamepadEffect(pad, report, kReportSize))
      nds_once("trigger send", 0, "ryx buttons: %s takes no trigger effects%s", SDL_GetGamepadName(pad),
               sdl_reason().c_str());
  });
}

void rumble_reset_for_tests() {
  std::fill(std::begin(g_left), std::end(g_left), 0);
  g_hits = g_combo = 0;
  g_slider = {};
  g_spinner = {};
  g_tick_pan = 0.5;
  g_sent_lo = g_sent_hi = 0;
  g_sent_at = 0;
  g_pace = 0;
  g_force_sent = -1;
}

}  // namespace ryx
