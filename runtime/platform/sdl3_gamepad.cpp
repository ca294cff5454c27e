#include "sdl3_gamepad.h"

bool sdl_gamepad_init() {
  // SDL3 reports south/east/west/north by position on every pad; SDL2 by
  // label on Nintendo pads unless told otherwise.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID instance_id) {
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance_id)
      return SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
  return nullptr;
}

void SDL_CloseGamepad(SDL_Gamepad* pad) {
  if (pad) SDL_GameControllerClose(pad);
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* pad) {
  return pad ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) : -1;
}

char const* SDL_GetGamepadName(SDL_Gamepad* pad) {
  char const* name = pad ? SDL_GameControllerName(pad) : nullptr;
  return name ? name : "";
}

bool SDL_GetGamepadButton(SDL_Gamepad* pad, int button) {
  // SDL2's buttons 0..20 are SDL3's in the same order (its paddles 1 to 4
  // are SDL3's right 1, left 1, right 2, left 2).
  if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

SDL_JoystickID* SDL_GetGamepads(int* count) {
  int n = SDL_NumJoysticks();
  *count = 0;
  if (n <= 0) return nullptr;
  auto* ids = static_cast<SDL_JoystickID*>(SDL_malloc(sizeof(SDL_JoystickID) * static_cast<size_t>(n)));
  if (!ids) return nullptr;
  for (int i = 0; i < n; ++i)
    if (SDL_IsGameController(i)) ids[(*count)++] = SDL_JoystickGetDeviceInstanceID(i);
  return ids;
}

SDL_Gamepad* SDL_GetGamepadFromID(SDL_JoystickID instance_id) {
  return SDL_GameControllerFromInstanceID(instance_id);
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* pad, SDL_GamepadAxis axis) {
  if (!pad) return 0;
  return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}
