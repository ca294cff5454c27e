// What the skins module takes from a module still being built: the
// display's texture packs. The default, in ryx_skins_pending.cpp, gives way
// to the real definition.
#pragma once

#include <string>
#include <vector>

void display_set_texture_packs(std::vector<std::string> const& folders);
