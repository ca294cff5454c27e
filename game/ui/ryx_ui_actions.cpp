// The options bar's actions.
#include "ryx_ui_actions.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "display/display.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_paths.h"
#include "game/core/ryx_settings.h"
#include "game/customs/ryx_customs.h"
#include "machine/audio.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/sdl3_url.h"

namespace ryx {
namespace {

int g_rebind = -1;  // the hit-key slot waiting for a key, -1 none

// Edits a copy and hands the whole of it back, so the fields that change leaves alone keep their
// current values. The display setters below all go through here, so none can forget the save.
template <typename F>
void edit_display(F change) {
  DisplaySettings s = display_settings();
  change(s);
  display_change(s);
  settings_save();
}

// Queues a key press that ui_event reads like a real one: the zeroed event leaves repeat at 0, and
// a repeated press would skip the shortcuts there.
void push_key(SDL_Scancode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_Window* win = display_window();
  e.key.windowID = win ? SDL_GetWindowID(win) : 0;
  e.key.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

}  // namespace

void ui_set_scale(int scale) {
  edit_display([=](DisplaySettings& s) { s.scale = scale; });
}
// The clamp comes before the cast, so that no number outside the four layouts becomes an
// NdsLayout: 7 turns into 3, -1 into 0.
void ui_set_layout(int layout) {
  edit_display([=](DisplaySettings& s) { s.layout = static_cast<NdsLayout>(std::clamp(layout, 0, 3)); });
}
void ui_set_fps(int fps) {
  edit_display([=](DisplaySettings& s) { s.fps = fps; });
}
void ui_set_vsync(int vsync) {
  edit_display([=](DisplaySettings& s) { s.vsync = vsync; });
}
void ui_set_filter(int filter) {
  edit_display([=](DisplaySettings& s) { s.filter = filter; });
}
void ui_flip_fullscreen() {
  edit_display([](DisplaySettings& s) { s.fullscreen = !s.fullscreen; });
}
void ui_flip_low_latency() {
  edit_display([](DisplaySettings& s) { s.low_latency = !s.low_latency; });
}

void ui_set_volume(int percent) {
  audio_set_volume(static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f);
  customs_volume_changed();
  settings_save();
}

// Rounds instead of truncating, so that a float gain a hair under 0.29 still reads as 29.
int ui_volume() { return static_cast<int>(std::lround(audio_volume() * 100.0f)); }

void ui_set_offset(int frames) {
  set_offset(frames);
  settings_save();
}

// Doubling, rounding and halving gives half-frame steps: 2.3 becomes 4.6, then 5, then 2.5.
void ui_set_latency(double frames) {
  audio_set_latency(std::round(frames * 2.0) / 2.0);
  settings_save();
}

// The doubled percent sign comes out as one, while the milliseconds are filled in here: -3 gives
// "%+d frames (-50 ms)".
std::string ui_offset_format(int frames) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%%+d frames (%+.0f ms)", frames * kFrameMs);
  return buf;
}

std::string ui_latency_format(double frames) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%%.1f frames (%.0f ms)", frames * kFrameMs);
  return buf;
}

Suggestion ui_suggestion(TimingStats const& stats, int current) {
  Suggestion s;
  // The finite test comes first because lround has no defined result for NaN or infinity. A mean
  // of 2.6 suggests 3, and 11.2 is held to 8.
  s.offset = std::isfinite(stats.mean) ? static_cast<int>(std::clamp(std::lround(stats.mean), -8l, 8l)) : 0;
  s.enough = stats.taps >= 20;
  s.can_apply = s.enough && s.offset != current;
  return s;
}

void ui_apply_suggestion(TimingStats const& stats) {
  Suggestion s = ui_suggestion(stats, offset());
  if (!s.can_apply) return;
  ui_set_offset(s.offset);
}

// A slot outside 0..3 ends a running capture instead of starting one.
void ui_capture_start(int slot) { g_rebind = slot >= 0 && slot < 4 ? slot : -1; }
int ui_capture_slot() { return g_rebind; }

// Escape leaves the key as it was but still counts as taken, so ui_event does not go on to close
// the menu with the same press.
bool ui_capture_key(int scancode) {
  if (g_rebind < 0) return false;
  if (scancode != SDL_SCANCODE_ESCAPE) {
    buttons().key[g_rebind] = scancode;
    settings_save();
  }
  g_rebind = -1;
  return true;
}

void ui_clear_key(int slot) {
  if (slot < 0 || slot >= 4) return;
  // Zero is SDL's unknown scancode and stands for no key; the Input menu shows it as "-".
  buttons().key[slot] = 0;
  settings_save();
}

void ui_screenshot() { push_key(SDL_SCANCODE_F12); }

void ui_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  e.quit.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

std::string ui_save_folder() {
  // The error code keeps absolute from throwing; if it fails, the configured path is returned as
  // it was written.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(g_cfg.out, ec);
  return ec ? g_cfg.out : abs.lexically_normal().string();
}

void ui_open_save_folder() {
  std::string const url = file_url(ui_save_folder());
  if (!sdl_open_url(url.c_str())) nds_note("ryx: cannot open %s: %s", url.c_str(), SDL_GetError());
}

void ui_flip_unlock_all() {
  unlock_all_setting() = !unlock_all_setting();
  settings_save();
}

}  // namespace ryx
