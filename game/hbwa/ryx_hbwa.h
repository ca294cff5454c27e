// The link to the outside launcher Hubwright: what the game layer calls.
#pragma once

#include "cpu/arm.h"

namespace ryx {

// Once, last of the layer's start: off under Unlock All and in custom-song
// runs, else connects to the pipe the environment names.
void hbwa_init();
// Per emulated frame, right after ra_frame.
void hbwa_frame(u64 vblank);

}  // namespace ryx
