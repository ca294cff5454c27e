// The per-frame input hook of the game layer and Button mode: notes,
// sliders and spinners played with gamepad buttons, triggers, the left
// stick or keyboard keys through synthesised stylus taps.
#pragma once

#include "cpu/arm.h"

struct NdsInput;

namespace ryx {

struct ButtonSettings {
  bool on = false;
  i32 key[4] = {44, 0, 0, 0};  // SDL scancodes of the hit keys (44 Space); 0 none
  bool trigger_feel = true;    // DualSense trigger resistance on spinners
};
ButtonSettings& buttons();

// What Button mode saw of the song this frame, for the rumble.
struct SongView {
  u8 valid = 0;   // Button mode followed a running song
  u32 note = 0;   // the current note
  i32 kind = -1;  // 0 tap, 1 slider, 2 spinner, -1 none
  i32 frame = 0;  // song clock + 1
  i32 start = 0;
  i32 end = 0;
  u8 ends_combo = 0;
  u8 touching = 0;   // the stylus is down after this frame's input
  double spin = 0;   // turns per frame
  i32 touch_x = -1;  // -1 when the stylus is up
};
// The view of the last hook call.
SongView const& song_view();

// Once, at the layer's start: "buttons", "buttons-log", "buttons-auto",
// "stick-auto" and "button-keys".
void buttons_options();
// The note is the last of its combo group in the current song's list.
bool note_ends_combo(u32 note);
// Button mode produced a hit in the current song.
bool tap_mode_used();
// The "poke" and "channel-log" debug aids, once per frame.
void debug_pokes(u64 vblank);

// The buttons that count as hits this frame: gamepad face buttons and
// d-pad (SDL buttons 0-3, 11-14) and the hit keys at bits 16-19.
u32 hit_bits(NdsInput const& in);
// Takes out the DS keys that the gamepad's hit buttons made.
void remove_pad_keys(NdsInput& in);
// The "buttons-log" port key was given.
bool buttons_log();
// The song-play object being followed (0 none).
u32 song_object();

// The input hook (installed before main with nds_set_input_hook).
void hook(NdsInput& in, u64 vblank);

// Gamepad sticks and triggers as SDL reports them (-32768..32767).
struct PadAxes {
  i32 left_x = 0, left_y = 0;
  i32 left_trigger = 0, right_trigger = 0;
};
// Fills out with the open gamepads' axes; returns how many (at most max).
using PadSource = int (*)(PadAxes* out, int max);
// Tests: the gamepads' source (null: SDL's open gamepads).
void set_pad_source_for_tests(PadSource source);
// Tests: Button mode's and the fast-forward's state back to the start (the
// layer counts as started).
void buttons_reset_for_tests();

}  // namespace ryx
