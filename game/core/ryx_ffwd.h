// Fast-forward over a song's lead-in, its breaks and the music after its
// last note: a press there turns the display's turbo on and withholds all
// input from the game until shortly before the next note appears.
#pragma once

#include "cpu/arm.h"

struct NdsInput;

namespace ryx {

// Once per frame after the song-object tracking; true when it took the
// frame (the input is then withheld and the hook goes to its tail).
bool ffwd_frame(NdsInput& in, u64 vblank);
bool ffwd_active();
// Tests: back to the start, turbo off.
void ffwd_reset();

}  // namespace ryx
