// What the skins module takes from modules still being built (the game
// layer's core, the platform layer's file dialog and atomic write, the
// display's texture packs). Each default below gives way to the real one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SDL_Window;

namespace ryx {

// The running game's skins folder name ("skins"; empty: no skins).
std::string game_skins_folder();
std::string exe_dir();
void settings_save();

// Writes size bytes to path through a temporary file in the same folder,
// checked, flushed and renamed into place; false with the reason in error.
bool write_file_atomic(std::string const& path, void const* data, size_t size, std::string& error);

}  // namespace ryx

void display_set_texture_packs(std::vector<std::string> const& folders);

// SDL3's open-file dialog: the callback gets a null list on failure, an
// empty one on cancel, and may run on another thread.
struct SDL_DialogFileFilter {
  char const* name;
  char const* pattern;
};
using SDL_DialogFileCallback = void (*)(void* userdata, char const* const* filelist, int filter);
void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                            SDL_DialogFileFilter const* filters, int nfilters, char const* default_location,
                            bool allow_many);
