// The window, screenshots and frame pacing.
#pragma once

#include <string>

#include "../machine/nds.h"

bool display_open(bool window);  // false after printing why
bool display_frame();            // false when the run should end
void display_shot(std::string const& path);
bool display_picture_due();
void display_close();
