// SDL3's window and keyboard queries that SDL2 lacks or answers in another
// form.
#pragma once

#include <SDL2/SDL.h>

// SDL_GetWindowPixelDensity: pixels per window unit (the drawable size
// over the window size), 1 when either is unknown.
float SDL_GetWindowPixelDensity(SDL_Window* win);
// SDL_GetWindowSizeInPixels of an OpenGL window: its drawable size.
void sdl_window_pixels(SDL_Window* win, int* w, int* h);
// SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(win))->refresh_rate:
// the refresh rate of the window's display in Hz, 0 when unknown. SDL2
// knows it in whole Hz only.
float sdl_refresh_rate(SDL_Window* win);
// SDL_GetKeyboardState(NULL): one bool per scancode (SDL3's form), valid
// until the next call; refreshed from SDL2's byte array at each call.
bool const* sdl_keyboard_state();
