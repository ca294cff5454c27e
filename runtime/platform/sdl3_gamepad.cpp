/*
 * Maps SDL3's gamepad interface onto SDL2's game controller calls, so most functions guard against
 * a null pad, forward one call and translate its result. SDL2 addresses unopened devices by index
 * and SDL3 by instance id, so opening and listing scan the indices and convert between the two.
 * SDL2's "0 means success" answers become true, and its pad types are mapped one by one because
 * the two enumerations number them differently.
 */
#include "sdl3_gamepad.h"

bool sdl_gamepad_init() {
  // SDL3 reports south/east/west/north by position on every pad; SDL2 by
  // label on Nintendo pads unless told otherwise.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID instance_id) {
  int n = SDL_NumJoysticks();
  // An index is only a position in the current device list and shifts as pads come and go, so the
  // id is looked up afresh on each call.
  for (int i = 0; i < n; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance_id)
      return SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
  return nullptr;
}

void SDL_CloseGamepad(SDL_Gamepad* pad) {
  if (pad) SDL_GameControllerClose(pad);
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* pad) {
  // -1 is the id SDL2 itself uses for an invalid joystick.
  return pad ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) : -1;
}

char const* SDL_GetGamepadName(SDL_Gamepad* pad) {
  char const* name = pad ? SDL_GameControllerName(pad) : nullptr;
  // SDL may know no name; the empty string spares callers a null check.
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
  // Room for every joystick is an upper bound: with three joysticks of which two are gamepads, two
  // ids are written and *count ends at 2.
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

SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* pad) {
  if (!pad) return SDL_GAMEPAD_TYPE_UNKNOWN;
  switch (SDL_GameControllerGetType(pad)) {
    case SDL_CONTROLLER_TYPE_UNKNOWN:
      return SDL_GAMEPAD_TYPE_UNKNOWN;
    case SDL_CONTROLLER_TYPE_XBOX360:
      return SDL_GAMEPAD_TYPE_XBOX360;
    case SDL_CONTROLLER_TYPE_XBOXONE:
      return SDL_GAMEPAD_TYPE_XBOXONE;
    case SDL_CONTROLLER_TYPE_PS3:
      return SDL_GAMEPAD_TYPE_PS3;
    case SDL_CONTROLLER_TYPE_PS4:
      return SDL_GAMEPAD_TYPE_PS4;
    case SDL_CONTROLLER_TYPE_PS5:
      return SDL_GAMEPAD_TYPE_PS5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
      return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
      return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
      return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
      return SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR;
    // Kinds without a case of their own are still recognised pads, so they count as standard and
    // not as unknown.
    default:
      return SDL_GAMEPAD_TYPE_STANDARD;
  }
}

bool SDL_RumbleGamepad(SDL_Gamepad* pad, Uint16 low, Uint16 high, Uint32 duration_ms) {
  return pad && SDL_GameControllerRumble(pad, low, high, duration_ms) == 0;
}

bool SDL_SendGamepadEffect(SDL_Gamepad* pad, void const* data, int size) {
  return pad && SDL_GameControllerSendEffect(pad, data, size) == 0;
}
