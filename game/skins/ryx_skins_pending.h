// What the skins module takes from modules still being built (the game
// layer's core and the display's texture packs); the platform layer's file
// dialog and atomic write come from their headers. Each default, in
// ryx_skins_pending.cpp, gives way to the real definition.
#pragma once

#include <string>
#include <vector>

namespace ryx {

// The running game's skins folder name ("skins"; empty: no skins).
std::string game_skins_folder();
std::string exe_dir();
void settings_save();

}  // namespace ryx

void display_set_texture_packs(std::vector<std::string> const& folders);
