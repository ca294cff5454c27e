// Rumble and trigger resistance: what the layer's start, the judge hook and
// the tail of the input hook call.
#pragma once

#include "cpu/arm.h"

namespace ryx {

struct SongView;

struct RumbleSettings {
  bool on = true;
  i32 strength = 100;  // percent, 10..100
};

RumbleSettings& rumble();

// Once, at the layer's start: the module's port keys.
void rumble_options();
// Every judged note (the note's guest address and its grade).
void rumble_judged(u32 note, int grade);
// Per emulated frame, with the frame's view of the song; mixes and sends
// the motor levels.
void rumble_frame(SongView const& view, u64 vblank);
// Per emulated frame, right after rumble_frame: the triggers' resistance
// while a spinner is spun.
void trigger_resistance(SongView const& view);

// Tests: pulses, tracking, the motor levels and trigger force sent last
// back to the start; the settings are kept.
void rumble_reset_for_tests();

}  // namespace ryx
