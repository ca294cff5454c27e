// The link to the outside launcher Hubwright: what the game layer calls.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

// Once, last of the layer's start: off under Unlock All and in custom-song
// runs, else connects to the pipe the environment names.
void hbwa_init();
// Per emulated frame, right after ra_frame.
void hbwa_frame(u64 vblank);
// The launcher event names the save in guest RAM meets now.
std::vector<std::string> hbwa_events();
// Keeps a fullscreen game window below the launcher's pop-ups by its
// window-system styles; this platform has none to change.
void hbwa_overlay_window();

// Tests: the module as at program start.
void hbwa_reset_for_tests();

}  // namespace ryx
