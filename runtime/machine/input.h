// Host input, the input hook and scripted input.
#pragma once

#include <string>

#include "nds.h"

void input_parse(std::string const& text);
void input_vblank(u64 v);
