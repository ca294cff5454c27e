// The per-name data folders that the runners and the launcher share: under
// the user's preference folder (SDL's pref path for the organisation
// "ryx-native"), or under "userdata" beside the program in portable mode.
// Self-contained (SDL2 only), so the launcher uses it without the runtime.
#pragma once

#include <string>

// The program's own folder (SDL_GetBasePath), ending with '/'; empty when
// SDL cannot tell.
std::string data_folder_base();
// Portable mode: an entry named "portable.txt" (of any kind) in base.
// Asks the file system each time; an error counts as absent.
bool data_folder_portable(std::string const& base);
// The data folder of name, ending with '/': base + "userdata/" + name + "/"
// in portable mode (only named, not made), else SDL_GetPrefPath("ryx-native",
// name), which SDL creates. Empty when SDL gives no preference folder.
std::string data_folder_of(std::string const& base, char const* name);
