// SDL3's gamepad calls on SDL2's game controllers. Buttons use SDL3's
// numbering (south, east, west, north, back, guide, start, left stick,
// right stick, left shoulder, right shoulder, d-pad up, down, left, right,
// misc 1, right paddle 1, left paddle 1, right paddle 2, left paddle 2,
// touchpad, misc 2 to misc 6) and the face buttons are positional on every
// pad, Nintendo's included, as in SDL3; SDL2 would report those by label.
#pragma once

#include <SDL2/SDL.h>

using SDL_Gamepad = SDL_GameController;

constexpr int SDL_GAMEPAD_BUTTON_COUNT = 26;

// SDL_InitSubSystem(SDL_INIT_GAMEPAD) with positional face buttons; false
// on failure (SDL_GetError says why).
bool sdl_gamepad_init();
// Opens the gamepad of a joystick instance id (SDL2 opens by device index;
// its device-added event carries the index: SDL_JoystickGetDeviceInstanceID
// turns it into the id). Null when it is no gamepad or cannot be opened.
SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID instance_id);
void SDL_CloseGamepad(SDL_Gamepad* pad);
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* pad);
char const* SDL_GetGamepadName(SDL_Gamepad* pad);
// The instance ids of the connected gamepads (free with SDL_free); null
// when there are none.
SDL_JoystickID* SDL_GetGamepads(int* count);
// The opened gamepad of an instance id, null when it is not open.
SDL_Gamepad* SDL_GetGamepadFromID(SDL_JoystickID instance_id);

// Axes in SDL3's numbering (SDL2's order); sticks -32768..32767, triggers
// 0..32767.
enum SDL_GamepadAxis : int {
  SDL_GAMEPAD_AXIS_LEFTX = 0,
  SDL_GAMEPAD_AXIS_LEFTY,
  SDL_GAMEPAD_AXIS_RIGHTX,
  SDL_GAMEPAD_AXIS_RIGHTY,
  SDL_GAMEPAD_AXIS_LEFT_TRIGGER,
  SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
};
Sint16 SDL_GetGamepadAxis(SDL_Gamepad* pad, SDL_GamepadAxis axis);

// Held state of one button in SDL3's numbering; false for buttons SDL2 does
// not have (misc 2 to misc 6) and for numbers out of range.
bool SDL_GetGamepadButton(SDL_Gamepad* pad, int button);

// The kind of pad in SDL3's numbering; SDL2's virtual, Luna, Stadia and
// Shield pads are standard ones.
enum SDL_GamepadType : int {
  SDL_GAMEPAD_TYPE_UNKNOWN = 0,
  SDL_GAMEPAD_TYPE_STANDARD,
  SDL_GAMEPAD_TYPE_XBOX360,
  SDL_GAMEPAD_TYPE_XBOXONE,
  SDL_GAMEPAD_TYPE_PS3,
  SDL_GAMEPAD_TYPE_PS4,
  SDL_GAMEPAD_TYPE_PS5,
  SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO,
  SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT,
  SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT,
  SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR,
};
SDL_GamepadType SDL_GetGamepadType(SDL_Gamepad* pad);

// Runs the low- and high-frequency motors at the given levels for
// duration_ms (a later call replaces it); false when the pad cannot.
bool SDL_RumbleGamepad(SDL_Gamepad* pad, Uint16 low, Uint16 high, Uint32 duration_ms);
// Sends a pad-specific effect report (a DualSense's effects block); false
// when the pad takes none or the send failed.
bool SDL_SendGamepadEffect(SDL_Gamepad* pad, void const* data, int size);
