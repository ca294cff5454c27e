// The two 2D engines: scan lines of backgrounds and objects, windows,
// colour effects, display capture and the final per-pixel composition.
#pragma once

#include "../machine/nds.h"

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 192;

// Output words: engine, line, pixel, word 0 then word 1.
//  word 0: bits 0-17 RGB666 colour, 24-25 mode (0 plain 2D, 1 3D on top with
//          the colour below, 2 blend with the 3D below), 26 blend the 3D by
//          its alpha (mode 1).
//  word 1: 0-4 EVA, 8-12 EVB (mode 2), 16-20 EVY and 21-22 brightness of the
//          3D pixel (mode 1), 24-25 master brightness mode, 26-30 its factor.
extern u32 g_2d[2][kScreenHeight][kScreenWidth][2];

void gpu2d_reset();
// After an ARM9 store to an engine register; offset = address - 0x04000000.
void gpu2d_written(u32 offset);
void gpu2d_vblank();
int gpu2d_top_is_a();
void gpu2d_line(int line);
void gpu2d_capture();
// Where display capture takes the 3D picture from: 256 x 192 words in DS
// pixel format, top row first; false when there is none (a capture then
// uses transparent black). The host side installs it; none by default.
using Gpu2dRead3d = bool (*)(u32* out);
void gpu2d_set_read3d(Gpu2dRead3d fn);
// One pixel's final colour 0x00RRGGBB from its two words and a 3D pixel
// (bits 0-17 RGB666, bits 18-22 alpha 0..31).
u32 gpu2d_compose(u32 const words[2], u32 p3d);
