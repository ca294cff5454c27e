// The window, screenshots and frame pacing.
#pragma once

#include <string>

#include "../machine/nds.h"

bool display_open(bool window);  // false after printing why
bool display_frame();            // false when the run should end
// Writes the 256 x 384 DS-resolution picture of both screens (upper screen
// first) to path, which ends in ".png".
void display_shot(std::string const& path);
bool display_picture_due();
void display_close();
// The current 3D picture in DS pixel format, 256 x 192 words top row first
// (bits 0-17 RGB666, 18-22 alpha); false when there is no GL context.
bool display_read3d(u32* out);
// A capture's file name beside a screenshot: path without its ".png" (only
// that suffix is taken off) followed by tail.
std::string display_capture_path(std::string const& path, char const* tail);
