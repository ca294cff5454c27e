// Assists, the game's own autoplay and replays: what the layer's start and
// the input hook call.
#pragma once

#include "cpu/arm.h"

namespace ryx {

struct AssistSettings {
  i32 approach_pct = 0;  // percentage of the game's approach time; below 1 and 100: off
  i32 hit_extra = 0;     // added to the hit-circle radius; 0 or less: off
  bool no_fail = false;
  bool hide_life = true;
};

AssistSettings& assists();

// Once, at the layer's start: the module's port keys.
void play_options();
// Per emulated frame, after the debug pokes.
void play_frame(u64 vblank);

}  // namespace ryx
