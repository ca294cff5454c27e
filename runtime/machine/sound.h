// The sound unit: 16 channels and two capture units.
#pragma once

#include "nds.h"

void sound_reset();
void sound_sync(u64 now);
void sound_dump(char const* path);
