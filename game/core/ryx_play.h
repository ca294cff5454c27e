// Assists, the game's own autoplay and replays: what the layer's start and
// the input hook call.
#pragma once

#include <string>

#include "cpu/arm.h"

namespace ryx {

struct AssistSettings {
  i32 approach_pct = 0;  // percentage of the game's approach time; below 1 and 100: off
  i32 hit_extra = 0;     // added to the hit-circle radius; 0 or less: off
  bool no_fail = false;
  bool hide_life = true;
};

AssistSettings& assists();

// The game's own autoplay level, 0 (off) to 4; set_autoplay clamps.
void set_autoplay(int level);
int autoplay();
// A loaded replay was handed to the game in the current song.
bool replay_playing();
// The path of the last replay file written; empty until one is.
std::string last_replay();

// Once, at the layer's start: the module's port keys.
void play_options();
// Per emulated frame, after the debug pokes.
void play_frame(u64 vblank);

// Replay files: "NDSRPL1\0", the game's id in 4 bytes, u32 stage,
// difficulty, event count and score, then the events, 8 bytes each.
constexpr u32 kReplayHeader = 28;
constexpr u32 kMaxReplayEvents = 8192;
// Loads the replay file at path as the port key "replay" does.
void replay_load(std::string const& path);

// Tests: the module's state back to the start (no replay loaded, nothing
// applied); the settings are kept.
void play_reset_for_tests();

}  // namespace ryx
