// Opening URLs with the system's handler, and file:// URLs of local paths.
#pragma once

#include <string>

// SDL_OpenURL with SDL3's result: true when the system's URL handler
// (xdg-open, found on PATH) was started; whether it could show the URL is
// not known. SDL2's own SDL_OpenURL answers 0 for success: use this one.
bool sdl_open_url(char const* url);

// The file:// URL of a local path: "file://" and the absolute path (taken
// against the working directory when relative), every byte but ASCII
// letters, digits, '-', '.', '_', '~' and '/' written as '%' and two
// upper-case hexadecimal digits. A trailing separator stays.
std::string file_url(std::string const& path);
