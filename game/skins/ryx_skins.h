// Skins: texture-pack folders under the game's skins folder, HD approach
// rings, and the import of osu!standard skins.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

// The skin choice, kept in settings.ini as "skin" and "hd_rings".
struct SkinSettings {
  std::string name;  // skin folder under the skins folder; empty: the game's own pictures
  i32 hd_rings = 0;  // HD approach rings: 0 off, 1 normal, 2 thin, 3 thinner
};

SkinSettings& skin();
// The skins folder (UTF-8, '/' separators); empty when the game has none.
std::string skins_folder();
// Folder names directly under the skins folder, not starting with '_' and
// without line breaks, in byte order.
std::vector<std::string> skins_list();
// The HD ring folder of thickness n (1..3) exists.
bool hd_rings_available(int n);
// Hands the chosen skin's and rings' folders to the display, unless the
// "tex-pack" option names the packs.
void skins_apply();
// Reads the "skin-import", "skin" and "hd-rings" options, then applies.
void skins_options();

// The Look menu's entries, drawn inside the options bar's open "Look" menu
// (shown when skins_folder() is not empty): each choice applies and saves.
void skins_look_menu();

// Opens the file dialog for an osu! skin; the pick is imported by
// skin_import_frame on a worker thread.
void skin_import_dialog();
// Once per UI frame inside the ImGui frame: starts a picked import, takes a
// finished one, and draws the status line.
void skin_import_frame();
// Imports at once on the calling thread, logs the outcome and, on success,
// chooses the skin; settings.ini is left alone.
void skin_import_now(std::string const& path);

}  // namespace ryx
