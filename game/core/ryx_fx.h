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

// Once, at the layer's start: the module's port keys.
void fx_options();
// Every judged note: grade 0 "300", 1 "100", 2 "50", 3 miss; number is the
// note's place in its combo group (1 = the group's first).
void fx_judged(int grade, int number);
// Per emulated frame, after the assists.
void fx_frame(u64 vblank);

}  // namespace ryx
