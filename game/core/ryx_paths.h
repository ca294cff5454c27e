// Data folders, portable mode and the configuration hook that adapts the
// run configuration to the running game before the boot.
#pragma once

#include <string>

#include "games.h"

struct NdsConfig;

namespace ryx {

// The program's folder (SDL's base path), ending with '/'.
std::string exe_dir();
// "portable.txt" exists in the program's folder (asked again each call).
bool portable();
// The per-game data folder, ending with '/': the one the configuration hook
// chose, else that of game().id (not created). Empty when SDL gives none.
std::string data_dir();
// The data folder of name (a game id gives that game's folder), created
// with its parents when missing; ends with '/'.
std::string shared_dir(char const* name);

// Unlock All is in force for this run (decided by the configuration hook).
bool unlock_all_active();
// The persisted Unlock All choice (settings.ini); a change applies at the
// next launch.
bool& unlock_all_setting();

// The configuration hook: save size, window title, Unlock All, the save
// path and data folder, no dumps in windowed runs, a short save padded.
void config(NdsConfig& c);

// Tests: the folder taken as the program's folder (empty: SDL's base path).
void set_exe_dir_for_tests(std::string const& dir);

}  // namespace ryx
