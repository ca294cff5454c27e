// Combo effects: what the layer's start, the judge hook and the input hook
// call.
#pragma once

#include "cpu/arm.h"

namespace ryx {

struct EffectSettings {
  bool on = false;
  i32 intensity = 70;   // brightness in percent, 10..100
  bool flashes = true;  // the perfect-group flash
};

EffectSettings& effects();

// The game's current combo: 0 without a play state or combo field, or when
// the play state is not in main RAM; negative counts as 0.
int combo();

// Once, at the layer's start: the module's port keys.
void fx_options();
// Every judged note: grade 0 "300", 1 "100", 2 "50", 3 miss; number is the
// note's place in its combo group (1 = the group's first).
void fx_judged(int grade, int number);
// Per emulated frame, after the assists; ends with one display_set_fx.
void fx_frame(u64 vblank);

// Tests: the effect's state back to the start; the settings are kept.
void fx_reset_for_tests();

}  // namespace ryx
