/*
 * Answers window, display and keyboard questions through SDL2, with a fixed fallback where a
 * window or display gives no usable value.
 */
#include "sdl3_video.h"

float SDL_GetWindowPixelDensity(SDL_Window* win) {
  if (!win) return 1.0f;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(win, &w, &h);
  SDL_GL_GetDrawableSize(win, &pw, &ph);
  if (w <= 0 || pw <= 0) return 1.0f;
  // A drawable 2560 wide in a window 1280 wide gives 2.0.
  return static_cast<float>(pw) / static_cast<float>(w);
}

void sdl_window_pixels(SDL_Window* win, int* w, int* h) {
  *w = 0;
  *h = 0;
  if (win) SDL_GL_GetDrawableSize(win, w, h);
}

float sdl_refresh_rate(SDL_Window* win) {
  int index = win ? SDL_GetWindowDisplayIndex(win) : 0;
  // A failed lookup falls back to the first display.
  if (index < 0) index = 0;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate <= 0) return 0.0f;
  return static_cast<float>(mode.refresh_rate);
}

bool const* sdl_keyboard_state() {
  // Static storage keeps the returned pointer valid; later calls overwrite the same array.
  static bool keys[SDL_NUM_SCANCODES];
  int n = 0;
  Uint8 const* state = SDL_GetKeyboardState(&n);
  if (n > SDL_NUM_SCANCODES) n = SDL_NUM_SCANCODES;
  for (int i = 0; i < n; ++i) keys[i] = state[i] != 0;
  return keys;
}
