// Host input, the input hook and scripted input.
#pragma once

#include <string>
#include <vector>

#include "nds.h"

// DS key bits of NdsInput::keys (1 = pressed).
enum NdsKey : u32 {
  kKeyA = 1u << 0,
  kKeyB = 1u << 1,
  kKeySelect = 1u << 2,
  kKeyStart = 1u << 3,
  kKeyRight = 1u << 4,
  kKeyLeft = 1u << 5,
  kKeyUp = 1u << 6,
  kKeyDown = 1u << 7,
  kKeyR = 1u << 8,
  kKeyL = 1u << 9,
  kKeyX = 1u << 10,
  kKeyY = 1u << 11,
};

// One frame of host input.
struct NdsInput {
  u32 keys = 0;                    // DS keys
  bool touch = false;              // the stylus is down
  i32 x = 0, y = 0;                // stylus position in lower-screen pixels
  u32 pad = 0;                     // gamepad buttons held, bit n = SDL gamepad button n
  u32 pad_keys = 0;                // the DS keys that came from the gamepad (nds_apply_input)
  bool const* keyboard = nullptr;  // keyboard state by scancode, null for scripted input
};

// The gamepad buttons that have a DS key, and their script names.
struct PadKey {
  char const* name;
  u32 button;  // SDL gamepad button index
  u32 key;     // DS key bit
};
extern PadKey const kPad[12];

// One item of an input script: VBlanks first <= v < end.
struct ScriptStep {
  u64 first;
  u64 end;
  u32 keys;
  u32 pad;
  bool touch;
  i32 x;
  i32 y;
};

using NdsInputHook = void (*)(NdsInput& in, u64 vblank);
void nds_set_input_hook(NdsInputHook fn);
// Gamepad keys into the DS keys, the hook, then the key registers and the
// touch screen.
void nds_apply_input(NdsInput& in, u64 vblank);

// Appends the steps of an input script; false after printing the first
// syntax error (one line).
bool input_parse(std::string const& text);
// Start of VBlank v (1 for the first): applies the script's input, or empty
// input for the hook in headless runs without a script.
void input_vblank(u64 v);

std::vector<ScriptStep> const& input_script();
void input_reset();  // forgets the script (tests)
