// Timers, DMA, IPC and the maths unit.
#pragma once

#include "nds.h"

void system_reset();
