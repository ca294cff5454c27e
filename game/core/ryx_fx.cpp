// Combo effects: the fire light from combo 30, its pulse per hit and the
// flash of a perfect combo group, handed to the display every frame.
#include "ryx_fx.h"

#include <algorithm>

#include "display/display.h"
#include "games.h"
#include "machine/log.h"
#include "ryx_ports.h"

namespace ryx {

namespace {

constexpr int kLitCombo = 30;
constexpr float kRise = 1.0f / 30;  // the fire rises in 30 frames
constexpr float kFall = 1.0f / 45;  // and fades out in 45
constexpr float kPulseDecay = 0.88f;
constexpr float kFlashDecay = 0.93f;
constexpr float kHeatCombo = 120;  // combo 150 is full height
constexpr float kHeatEase = 0.03f;

// Notes judged in the current combo group, misses included; the next field counts only the 300s
// among them.
i32 g_group_n = 0;
i32 g_group_300 = 0;
float g_flash = 0;
// Set by `fx_judged` and consumed by the next `fx_frame` that runs with the effect on, so several
// hits between frames give one pulse.
bool g_hit = false;
float g_fade = 0;
float g_pulse = 0;
float g_heat = 0;
i32 g_last_combo = -1;
bool g_told = false;

}  // namespace

EffectSettings& effects() {
  static EffectSettings s;
  return s;
}

int combo() {
  Game const& g = game();
  if (!g.play_state || !g.combo_offset) return 0;
  u32 p = 0;
  u16 c = 0;
  if (!guest_u32(g.play_state, p) || !in_main_ram(p) || !guest_u16(p + g.combo_offset, c)) return 0;
  return std::max<int>(static_cast<i16>(c), 0);
}

void fx_options() {
  EffectSettings& e = effects();
  // Any value other than "off" turns the effect on; without the key the setting stays as it was.
  if (std::string const* v = port("fx")) e.on = *v != "off";
  if (std::string const* v = port("fx-intensity")) e.intensity = std::clamp(read_int(*v), 10, 100);
}

void fx_judged(int grade, int number) {
  // A group is settled only when the next one's first note is judged. Four 300s leave both counts
  // at 4 and flash; a miss raises only the first count and prevents it, and a group of one never
  // flashes.
  if (number == 1) {
    // the group that just ended flashes when it was all 300s
    if (g_group_n == g_group_300 && g_group_n > 1 && effects().flashes) g_flash = 1;
    g_group_n = g_group_300 = 0;
  }
  ++g_group_n;
  if (grade != 3) {
    if (grade == 0) ++g_group_300;
    g_hit = true;
  }
}

void fx_frame(u64 vblank) {
  int const c = combo();
  if (port_given("combo-log") && c != g_last_combo && (c % 10 == 0 || c < g_last_combo))
    nds_note("ryx fx: combo %d at VBlank %llu", c, static_cast<unsigned long long>(vblank));
  g_last_combo = c;

  bool const song = scene_is_song();
  DisplayFx fx;
  EffectSettings const& e = effects();
  if (e.on && game().scene_song != 0) {
    bool const lit = c >= kLitCombo && song;
    // The fade is linear and clamped, so 15 lit frames from dark give about 0.5, and a lost combo
    // dims the fire instead of cutting it off.
    g_fade = std::clamp(g_fade + (lit ? kRise : -kFall), 0.0f, 1.0f);
    if (!song) g_group_n = g_group_300 = 0;
    g_pulse = g_hit ? kPulseDecay : g_pulse * kPulseDecay;
    g_hit = false;
    g_flash *= kFlashDecay;
    // Eases 3% of the remaining way per frame: at combo 90 the goal is 0.5, so the first step from
    // 0 is 0.015. Unlit frames leave the height alone, so the fire fades out without shrinking.
    if (lit) g_heat += (std::min(static_cast<float>(c - kLitCombo) / kHeatCombo, 1.0f) - g_heat) * kHeatEase;
    if (g_fade > 0) {
      fx.kind = 2;
      fx.time = static_cast<float>(static_cast<double>(vblank) / 60);
      fx.level = g_fade * static_cast<float>(e.intensity) / 100;
      fx.pulse = g_pulse;
      fx.flash = g_flash;
      fx.heat = g_heat;
      fx.phase = 0;
      fx.debug = port_given("fx-debug");
      if (!g_told) {
        g_told = true;
        nds_note("ryx fx: lit at combo %d", c);
      }
    }
  }
  // Runs on every path, so a default record replaces the last lit one when the fire is out or the
  // effect is off.
  display_set_fx(fx);
}

void fx_reset_for_tests() {
  g_group_n = g_group_300 = 0;
  g_flash = g_fade = g_pulse = g_heat = 0;
  g_hit = false;
  g_last_combo = -1;
  g_told = false;
}

}  // namespace ryx
