// A virtual SDL gamepad for the rumble and trigger checks: vendor and
// product ids of one's choice (SDL types the pad by them), callbacks that
// capture the motor levels and effect reports sent to it, and optionally
// failing sends.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cpu/arm.h"
#include "platform/sdl3_gamepad.h"

namespace virtual_pad {

constexpr Uint16 kSony = 0x054C, kDualSense = 0x0CE6;
constexpr Uint16 kMicrosoft = 0x045E, kXboxOne = 0x02EA;

struct Pad {
  std::vector<std::pair<int, int>> rumbles;
  std::vector<std::vector<u8>> reports;
  bool fail = false;
  SDL_JoystickID id = -1;
  SDL_Gamepad* pad = nullptr;  // opened here unless the display opens it

  Pad(Uint16 vendor, Uint16 product, char const* name, bool failing = false, bool open = true)
      : fail(failing) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    d.userdata = this;
    d.Rumble = [](void* u, Uint16 lo, Uint16 hi) {
      Pad* p = static_cast<Pad*>(u);
      p->rumbles.push_back({lo, hi});
      return p->fail ? -1 : 0;
    };
    d.SendEffect = [](void* u, void const* data, int size) {
      Pad* p = static_cast<Pad*>(u);
      auto const* b = static_cast<u8 const*>(data);
      p->reports.emplace_back(b, b + size);
      return p->fail ? -1 : 0;
    };
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    id = SDL_JoystickGetDeviceInstanceID(index);
    if (!open) return;
    pad = SDL_OpenGamepad(id);
    EXPECT_NE(pad, nullptr) << SDL_GetError();
  }
  ~Pad() {
    SDL_CloseGamepad(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
};

}  // namespace virtual_pad
