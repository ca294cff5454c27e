// What the skins module takes from modules still being built: settings.ini
// (the game layer's settings) and the display's texture packs. Each
// default, in ryx_skins_pending.cpp, gives way to the real definition.
#pragma once

#include <string>
#include <vector>

namespace ryx {

void settings_save();

}  // namespace ryx

void display_set_texture_packs(std::vector<std::string> const& folders);
