// Skins: texture-pack folders chosen in the options bar, HD approach
// rings and the import of osu!standard skins.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

struct SkinSettings {
  std::string name;  // skin folder under the skins root; empty: the game's own pictures
  i32 hd_rings = 0;  // 0 off, 1 normal, 2 thin, 3 thinner
};

// The one skin choice (settings.ini and the options bar read and write it).
SkinSettings& skin();
// The folders directly under the skins root, sorted, without those whose
// name begins with "_" (the HD ring folders).
std::vector<std::string> skins_list();
// The HD ring folder of n (1..3) exists under the skins root.
bool hd_rings_available(int n);
// Hands the chosen skin's and HD rings' folders to the display as texture
// packs (nothing when the "tex-pack" port option is given).
void skins_apply();
// Once, after settings.ini was read: the "skin-import", "skin" and
// "hd-rings" port options, then skins_apply.
void skins_options();
// The open-file dialog for an osu! skin over the game's window.
void skin_import_dialog();
// Once per UI frame inside the options bar's ImGui frame: starts a picked
// import and shows its status line.
void skin_import_frame();

}  // namespace ryx
