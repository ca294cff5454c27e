// Assists, the game's own autoplay and replays: what the layer's start and
// the input hook call.
#pragma once

#include "cpu/arm.h"

namespace ryx {

// Once, at the layer's start: the module's port keys.
void play_options();
// Per emulated frame, after the debug pokes.
void play_frame(u64 vblank);

}  // namespace ryx
