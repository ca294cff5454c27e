// Online leaderboards: what the game layer calls of the leaderboard module.
#pragma once

#include <string>

#include "cpu/arm.h"

namespace ryx {

// Per emulated frame, last of the input hook.
void leaderboard_frame(u64 vblank);
// Tab (scancode 43) flips the in-song board and returns true; other keys false.
bool leaderboard_key(int scancode);
// The flag that shows the board in songs.
bool* leaderboard_shown();
// Writes leaderboard.ini.
void leaderboard_saved();
// Opens the "Leaderboards" settings window.
void leaderboard_settings_open();
// Once per UI frame inside the options bar's ImGui frame.
void leaderboard_draw();

// The display title of the running game's song at a stage index; "?" for
// an index outside the game's stage list.
std::string song_title(int stage);
// The title tables: the chart id itself when a table has no title for it.
std::string song_title_of(std::string const& game_id, std::string const& chart, int index);

}  // namespace ryx
